#include "BindingTable.h"

void TBindingTable::Grow()
{
    const size_t size = FSlots.empty() ? 64 : FSlots.size() * 2;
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

void TBindingTable::Insert(const void* key, TXMLNode* binding)
{
    // At most half full, so that runs stay short.
    if ((FCount + 1) * 2 > FSlots.size())
        Grow();
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(key);
    while (FSlots[i].key)
        i = (i + 1) & mask;
    FSlots[i] = {key, binding};
    ++FCount;
}

TXMLNode* TBindingTable::Take(const void* key)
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
    // Backward-shift deletion: later members of the run that could live in the
    // freed slot move up, so a lookup never stops short at a hole.
    for (size_t hole = i, j = (i + 1) & mask; FSlots[j].key; j = (j + 1) & mask) {
        const size_t home = Home(FSlots[j].key);
        // j may fill the hole unless its home lies cyclically within (hole, j].
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        FSlots[hole] = FSlots[j];
        FSlots[j] = TSlot();
        hole = j;
    }
    return out;
}
