#include "BindingTable.h"

#include <utility>

size_t TBindingTable::Home(const void* key) const
{
    // Nodes are allocated on aligned addresses, so the low bits carry nothing;
    // the multiplication spreads the rest over the index bits.
    const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (FSlots.size() - 1);
}

const std::shared_ptr<TXMLNode>* TBindingTable::Find(const void* key) const
{
    if (FSlots.empty() || !key)
        return nullptr;
    const size_t mask = FSlots.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const TSlot& s = FSlots[i];
        if (s.key == key)
            return &s.binding;
        if (!s.key)
            return nullptr;
    }
}

void TBindingTable::Grow()
{
    const size_t size = FSlots.empty() ? 64 : FSlots.size() * 2;
    std::vector<TSlot> old = std::exchange(FSlots, std::vector<TSlot>(size));
    const size_t mask = FSlots.size() - 1;
    for (TSlot& s : old) {
        if (!s.key)
            continue;
        size_t i = Home(s.key);
        while (FSlots[i].key)
            i = (i + 1) & mask;
        FSlots[i] = std::move(s);
    }
}

void TBindingTable::Insert(const void* key, std::shared_ptr<TXMLNode> binding)
{
    // At most half full, so that runs stay short.
    if ((FCount + 1) * 2 > FSlots.size())
        Grow();
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(key);
    while (FSlots[i].key)
        i = (i + 1) & mask;
    FSlots[i].key = key;
    FSlots[i].binding = std::move(binding);
    ++FCount;
}

std::shared_ptr<TXMLNode> TBindingTable::Take(const void* key)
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
    std::shared_ptr<TXMLNode> out = std::move(FSlots[i].binding);
    FSlots[i].key = nullptr;
    --FCount;
    // Backward-shift deletion: later members of the run that could live in the
    // freed slot move up, so a lookup never stops short at a hole.
    for (size_t hole = i, j = (i + 1) & mask; FSlots[j].key; j = (j + 1) & mask) {
        const size_t home = Home(FSlots[j].key);
        // j may fill the hole unless its home lies cyclically within (hole, j].
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        FSlots[hole] = std::move(FSlots[j]);
        FSlots[j].key = nullptr;
        hole = j;
    }
    return out;
}

std::vector<std::shared_ptr<TXMLNode>> TBindingTable::TakeAll()
{
    std::vector<std::shared_ptr<TXMLNode>> out;
    out.reserve(FCount);
    for (TSlot& s : FSlots)
        if (s.key)
            out.push_back(std::move(s.binding));
    FSlots.clear();
    FCount = 0;
    return out;
}
