#pragma once
// The bindings of one document by element, keyed by the address of the
// element's node. Every lookup of the binding layer, every new binding and
// every removal of a subtree goes through it.
//
// pugixml hands out nodes one after another from its pages, and the layer
// binds and looks them up mostly in that order, so the table keeps the order
// of addresses: the address space is cut into blocks, and a block that holds
// bound nodes has an array of cells, one per node-sized stretch of addresses.
// A key's cell is found by arithmetic, neighbours in memory are neighbours in
// the table, and nothing is ever rehashed but the small map of blocks. A cell is
// one word: the binding's pointer, whose low bits (free, as bindings are
// aligned) tell which of the few aligned addresses of the stretch it belongs
// to. A key that finds its cell taken by another, or that is not aligned, goes
// to a plain open-addressing table beside, which node keys never reach.
//
// A block holds a bound node in about one stretch of ten, so its cells are not
// cleared when it is made: one bit a cell says which hold a binding, a cell is
// read only under its bit, and the walk over a block's bindings goes from bit
// to bit instead of over every cell.
//
// The document keeps its reference to a binding in the binding itself, so the
// table owns nothing and moving cells copies plain words.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TXMLNode;

class TBindingTable {
public:
    TBindingTable() = default;
    ~TBindingTable();
    TBindingTable(const TBindingTable&) = delete;
    TBindingTable& operator=(const TBindingTable&) = delete;

    // The binding stored for key; null when there is none.
    TXMLNode* Find(const void* key) const
    {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(key);
        if (const TCells* cells = CellsOf(a >> kBlockShift)) {
            const size_t i = CellOf(a);
            if (cells->Holds(i)) {
                const std::uintptr_t c = cells->cell[i];
                if ((c & kTagMask) == TagOf(a) && (a & kKeyAlign) == 0)
                    return reinterpret_cast<TXMLNode*>(c & ~kTagMask);
            }
        }
        return FScattered.Size() ? FScattered.Find(key) : nullptr;
    }
    // Stores the binding of key, which must not be stored yet; key is not null.
    void Insert(const void* key, TXMLNode* binding);
    // Removes the binding of key and hands it back; null when there is none.
    TXMLNode* Take(const void* key);
    // Empties the table, then calls f with every binding it held, in the order
    // of their keys' addresses where it can; f may store new bindings meanwhile.
    template <class F>
    void TakeEach(F&& f);
    // The number of stored bindings.
    size_t Size() const { return FCount; }

private:
    // Asks for the memory of a binding and of the words just before it.
    static void PrefetchBinding(const TXMLNode* b)
    {
        const char* p = reinterpret_cast<const char*>(b);
        __builtin_prefetch(p - 16);
        __builtin_prefetch(p + 48);
    }
    // Nodes are eight words apart at the least, so a stretch of 64 bytes holds
    // one; an aligned key differs from the others of its stretch in three bits.
    static constexpr unsigned kCellShift = 6;
    static constexpr unsigned kBlockShift = 15;
    static constexpr size_t kCells = size_t(1) << (kBlockShift - kCellShift);
    static constexpr std::uintptr_t kKeyAlign = 7;
    static constexpr std::uintptr_t kTagMask = 7;
    static size_t CellOf(std::uintptr_t a) { return (a >> kCellShift) & (kCells - 1); }
    static std::uintptr_t TagOf(std::uintptr_t a) { return (a >> 3) & kTagMask; }

    // The keys the cells cannot hold: open addressing over sixteen-byte slots.
    class TScattered {
    public:
        TXMLNode* Find(const void* key) const;
        void Insert(const void* key, TXMLNode* binding);
        TXMLNode* Take(const void* key);
        size_t Size() const { return FCount; }
        // The stored bindings, leaving the table empty.
        std::vector<TXMLNode*> TakeAll();

    private:
        struct TSlot {
            const void* key = nullptr;
            TXMLNode* binding = nullptr;
            explicit operator bool() const { return key != nullptr; }
        };
        size_t Home(const void* key) const
        {
            const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
            return size_t(h >> 32) & (FSlots.size() - 1);
        }
        void Grow();
        std::vector<TSlot> FSlots; // a power of two in size, or empty
        size_t FCount = 0;
    };

    // The cells of a block; a cell whose bit is clear holds whatever it last held.
    struct TCells {
        static constexpr size_t kWordBits = 64;
        std::uint64_t held[kCells / kWordBits];
        std::uintptr_t cell[kCells];
        bool Holds(size_t i) const { return (held[i / kWordBits] >> (i % kWordBits)) & 1; }
        void Hold(size_t i) { held[i / kWordBits] |= std::uint64_t(1) << (i % kWordBits); }
        void Release(size_t i) { held[i / kWordBits] &= ~(std::uint64_t(1) << (i % kWordBits)); }
    };
    // A block of the address space that holds bound keys, and its cells.
    struct TBlock {
        std::uintptr_t number = 0;
        TCells* cells = nullptr; // null where the map's slot is free
        size_t count = 0;
        explicit operator bool() const { return cells != nullptr; }
    };
    static size_t HomeOfBlock(std::uintptr_t number, size_t mask)
    {
        return size_t((std::uint64_t(number) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    const TCells* CellsOf(std::uintptr_t number) const
    {
        if (!FBlockCount)
            return nullptr;
        const size_t mask = FBlockMask;
        for (size_t i = HomeOfBlock(number, mask);; i = (i + 1) & mask) {
            const TBlock& b = FBlocks[i];
            if (b.number == number && b.cells)
                return b.cells;
            if (!b.cells)
                return nullptr;
        }
    }
    TBlock* FindBlock(std::uintptr_t number);
    // The block of number, made when there is none.
    TBlock& BlockFor(std::uintptr_t number);
    // Drops the map's entry of an empty block and keeps its cells for later.
    void DropBlock(TBlock* block);
    void GrowBlocks();
    // Cells that hold nothing, from the spares when there are any.
    TCells* NewCells();
    // The blocks out of the map, in the order of their addresses.
    std::vector<TBlock> TakeBlocks();

    std::vector<TBlock> FBlocks; // open addressing by number, a power of two in size, or empty
    size_t FBlockMask = 0;       // the size of FBlocks less one
    size_t FBlockCount = 0;
    // The block that the last binding was stored in, until the map moves its
    // blocks: new nodes come one after another from the same pages.
    TBlock* FLastBlock = nullptr;
    // Cells of blocks that emptied, holding nothing, for the next blocks.
    std::vector<TCells*> FSpare;
    size_t FCellArrays = 0;
    TScattered FScattered;
    size_t FCount = 0;
};

template <class F>
void TBindingTable::TakeEach(F&& f)
{
    std::vector<TBlock> blocks = TakeBlocks();
    std::vector<TXMLNode*> scattered = FScattered.TakeAll();
    FCount = 0;
    // The bindings were made mostly in the order of their nodes, which the walk
    // follows, so that the memory they lie in streams in.
    // The bindings of a word's cells are asked for their memory all at once
    // before f meets the first of them: f reads each one's first words and its
    // shared count, which stands just before it, and a document holds tens of
    // thousands, so waiting for each in turn would be most of the walk.
    TXMLNode* batch[TCells::kWordBits];
    for (TBlock& b : blocks) {
        TCells& cells = *b.cells;
        for (size_t w = 0; w < kCells / TCells::kWordBits; ++w) {
            size_t n = 0;
            for (std::uint64_t held = std::exchange(cells.held[w], 0); held; held &= held - 1) {
                const size_t i = w * TCells::kWordBits + size_t(std::countr_zero(held));
                batch[n] = reinterpret_cast<TXMLNode*>(cells.cell[i] & ~kTagMask);
                PrefetchBinding(batch[n++]);
            }
            for (size_t k = 0; k < n; ++k)
                f(batch[k]);
        }
        FSpare.push_back(std::exchange(b.cells, nullptr));
    }
    for (TXMLNode* b : scattered)
        f(b);
}
