#include "BindingTable.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>

namespace {

// Backward-shift deletion in open addressing: after slots[hole] was freed, later
// members of its run that could live there move up, so that a lookup never
// stops short at a hole.
template <class TSlot, class FHome>
void CloseHole(std::vector<TSlot>& slots, size_t hole, FHome home)
{
    const size_t mask = slots.size() - 1;
    for (size_t j = (hole + 1) & mask; slots[j]; j = (j + 1) & mask) {
        const size_t h = home(slots[j]);
        // j may fill the hole unless its home lies cyclically within (hole, j].
        const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
        if (stays)
            continue;
        slots[hole] = slots[j];
        slots[j] = TSlot();
        hole = j;
    }
}

} // namespace

TBindingTable::~TBindingTable()
{
    for (const TBlock& b : FBlocks)
        delete b.cells;
    for (TCells* cells : FSpare)
        delete cells;
}

void TBindingTable::Insert(const void* key, TXMLNode* binding)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(key);
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(binding);
    assert(key && binding && (p & kTagMask) == 0);
    if ((a & kKeyAlign) == 0) {
        // New nodes come one after another from the same pages: mostly the last block.
        const std::uintptr_t number = a >> kBlockShift;
        TBlock& b = FLastBlock && FLastBlock->number == number ? *FLastBlock : BlockFor(number);
        const size_t i = CellOf(a);
        if (!b.cells->Holds(i)) {
            b.cells->cell[i] = p | TagOf(a);
            b.cells->Hold(i);
            ++b.count;
            ++FCount;
            return;
        }
    }
    FScattered.Insert(key, binding);
    ++FCount;
}

TXMLNode* TBindingTable::Take(const void* key)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(key);
    if (TBlock* b = key ? FindBlock(a >> kBlockShift) : nullptr) {
        const size_t i = CellOf(a);
        const std::uintptr_t c = b->cells->Holds(i) ? b->cells->cell[i] : 0;
        if (c && (c & kTagMask) == TagOf(a) && (a & kKeyAlign) == 0) {
            TXMLNode* out = reinterpret_cast<TXMLNode*>(c & ~kTagMask);
            b->cells->Release(i);
            --FCount;
            if (--b->count == 0)
                DropBlock(b);
            return out;
        }
    }
    TXMLNode* out = FScattered.Size() ? FScattered.Take(key) : nullptr;
    if (out)
        --FCount;
    return out;
}

TBindingTable::TBlock* TBindingTable::FindBlock(std::uintptr_t number)
{
    if (!FBlockCount)
        return nullptr;
    const size_t mask = FBlockMask;
    for (size_t i = HomeOfBlock(number, mask);; i = (i + 1) & mask) {
        TBlock& b = FBlocks[i];
        if (!b.cells)
            return nullptr;
        if (b.number == number)
            return &b;
    }
}

TBindingTable::TBlock& TBindingTable::BlockFor(std::uintptr_t number)
{
    if (FLastBlock && FLastBlock->number == number)
        return *FLastBlock;
    if (TBlock* b = FindBlock(number))
        return *(FLastBlock = b);
    // At most half full, so that runs stay short.
    if ((FBlockCount + 1) * 2 > FBlocks.size())
        GrowBlocks();
    const size_t mask = FBlockMask;
    size_t i = HomeOfBlock(number, mask);
    while (FBlocks[i].cells)
        i = (i + 1) & mask;
    FBlocks[i] = {number, NewCells(), 0};
    ++FBlockCount;
    return *(FLastBlock = &FBlocks[i]);
}

TBindingTable::TCells* TBindingTable::NewCells()
{
    if (!FSpare.empty()) {
        TCells* cells = FSpare.back();
        FSpare.pop_back();
        return cells;
    }
    // Room in the spare list for every cell array there is, so that handing
    // one back never allocates.
    if (FSpare.capacity() < FCellArrays + 1)
        FSpare.reserve(std::max(FCellArrays + 1, 2 * FSpare.capacity()));
    // Default-initialised: the bits are cleared, the cells left as they come.
    TCells* cells = new TCells;
    std::fill(std::begin(cells->held), std::end(cells->held), 0);
    ++FCellArrays;
    return cells;
}

void TBindingTable::GrowBlocks()
{
    std::vector<TBlock> old = std::exchange(FBlocks, std::vector<TBlock>(FBlocks.empty() ? 16 : FBlocks.size() * 2));
    FLastBlock = nullptr;
    FBlockMask = FBlocks.size() - 1;
    const size_t mask = FBlockMask;
    for (const TBlock& b : old) {
        if (!b.cells)
            continue;
        size_t i = HomeOfBlock(b.number, mask);
        while (FBlocks[i].cells)
            i = (i + 1) & mask;
        FBlocks[i] = b;
    }
}

void TBindingTable::DropBlock(TBlock* block)
{
    // Cannot fail half way through a removal: the spare list has room.
    FSpare.push_back(block->cells);
    *block = TBlock();
    --FBlockCount;
    // Closing the hole moves blocks.
    FLastBlock = nullptr;
    const size_t mask = FBlockMask;
    CloseHole(FBlocks, size_t(block - FBlocks.data()), [mask](const TBlock& b) { return HomeOfBlock(b.number, mask); });
}

std::vector<TBindingTable::TBlock> TBindingTable::TakeBlocks()
{
    std::vector<TBlock> blocks = std::exchange(FBlocks, {});
    FBlockCount = 0;
    FBlockMask = 0;
    FLastBlock = nullptr;
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const TBlock& b) { return !b.cells; }), blocks.end());
    std::sort(blocks.begin(), blocks.end(), [](const TBlock& x, const TBlock& y) { return x.number < y.number; });
    return blocks;
}

// ---------------------------------------------------------------------------
// TScattered

TXMLNode* TBindingTable::TScattered::Find(const void* key) const
{
    if (FSlots.empty() || !key)
        return nullptr;
    const size_t mask = FSlots.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const TSlot& s = FSlots[i];
        if (s.key == key)
            return s.binding;
        if (!s.key)
            return nullptr;
    }
}

void TBindingTable::TScattered::Grow()
{
    const size_t size = FSlots.empty() ? 16 : FSlots.size() * 2;
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(size));
    const size_t mask = FSlots.size() - 1;
    for (const TSlot& s : old) {
        if (!s.key)
            continue;
        size_t i = Home(s.key);
        while (FSlots[i].key)
            i = (i + 1) & mask;
        FSlots[i] = s;
    }
}

void TBindingTable::TScattered::Insert(const void* key, TXMLNode* binding)
{
    if ((FCount + 1) * 2 > FSlots.size())
        Grow();
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(key);
    while (FSlots[i].key)
        i = (i + 1) & mask;
    FSlots[i] = {key, binding};
    ++FCount;
}

TXMLNode* TBindingTable::TScattered::Take(const void* key)
{
    if (FSlots.empty() || !key)
        return nullptr;
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(key);
    while (FSlots[i].key != key) {
        if (!FSlots[i].key)
            return nullptr;
        i = (i + 1) & mask;
    }
    TXMLNode* out = FSlots[i].binding;
    FSlots[i] = TSlot();
    --FCount;
    CloseHole(FSlots, i, [this](const TSlot& s) { return Home(s.key); });
    return out;
}

std::vector<TXMLNode*> TBindingTable::TScattered::TakeAll()
{
    std::vector<TXMLNode*> out;
    if (!FCount)
        return out;
    out.reserve(FCount);
    for (const TSlot& s : FSlots)
        if (s.key)
            out.push_back(s.binding);
    FSlots.clear();
    FCount = 0;
    return out;
}
