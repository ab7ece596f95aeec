#pragma once
// The bindings of one document by element: an open-addressing table keyed by
// the address of the element's node. Every lookup of the binding layer, every
// new binding and every removal of a subtree goes through it, so a probe must
// stay within one cache line in the common case; a node-based map would chase
// a pointer per probe and allocate per binding. A slot is the key and a plain
// pointer, sixteen bytes, four to a line: the document keeps its reference to
// a binding in the binding itself, so the table owns nothing and growing it
// copies plain words.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class TXMLNode;

class TBindingTable {
public:
    // The binding stored for key; null when there is none.
    TXMLNode* Find(const void* key) const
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
    // Stores the binding of key, which must not be stored yet.
    void Insert(const void* key, TXMLNode* binding);
    // Removes the binding of key and hands it back; null when there is none.
    TXMLNode* Take(const void* key);
    // Empties the table, then calls f with every binding it held, in no
    // particular order; f may store new bindings meanwhile.
    template <class F>
    void TakeEach(F&& f)
    {
        std::vector<TSlot> taken = std::exchange(FSlots, {});
        FCount = 0;
        // The bindings lie in the table's order, which is random in memory: each
        // is fetched a few slots ahead of its turn, so that the misses overlap.
        size_t ahead = 0;
        const auto fetchNext = [&] {
            while (ahead < taken.size() && !taken[ahead].key)
                ++ahead;
            if (ahead < taken.size())
                Prefetch(taken[ahead++].binding);
        };
        for (int i = 0; i < kAhead; ++i)
            fetchNext();
        for (const TSlot& s : taken)
            if (s.key) {
                fetchNext();
                f(s.binding);
            }
    }
    // The number of stored bindings.
    size_t Size() const { return FCount; }

private:
    struct TSlot {
        const void* key = nullptr;
        TXMLNode* binding = nullptr;
    };
    size_t Home(const void* key) const
    {
        // Nodes are allocated on aligned addresses, so the low bits carry nothing;
        // the multiplication spreads the rest over the index bits.
        const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (FSlots.size() - 1);
    }
    void Grow();
    // How many bindings ahead a walk over them fetches the next.
    static constexpr int kAhead = 8;
    static void Prefetch(const void* p)
    {
        // The binding and the count of its handle, which lies just before it.
        __builtin_prefetch(static_cast<const char*>(p) - 16);
        __builtin_prefetch(static_cast<const char*>(p) + 48);
    }

    std::vector<TSlot> FSlots; // a power of two in size, or empty
    size_t FCount = 0;
};
