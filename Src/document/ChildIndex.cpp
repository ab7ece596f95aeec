#include "ChildIndex.h"

#include <algorithm>
#include <cstring>

TChildIndex::TChildIndex() = default;
TChildIndex::~TChildIndex() = default;

quint32 TChildIndex::HashOf(QStringView key)
{
    // Four code units at a time: keys are landmark and variable ids of a few
    // letters, hashed for every lookup of a pass, where a unit-by-unit hash
    // would cost more than the probe. The last multiplication's high bits are
    // folded down, as the slot is picked by the low ones.
    const char16_t* p = key.utf16();
    qsizetype n = key.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
    for (; n >= 4; n -= 4, p += 4) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    quint64 w = 0;
    for (qsizetype i = 0; i < n; ++i)
        w |= quint64(p[i]) << (16 * i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return quint32(h ^ (h >> 32));
}

void TChildIndex::Invalidate()
{
    FEntries.clear();
    FChars.clear();
    std::fill(FTable.begin(), FTable.end(), TSlot{kEmpty, 0});
    FCount = 0;
    FUsed = 0;
    FValid = false;
}

void TChildIndex::Reset(int capacity)
{
    Invalidate();
    FEntries.reserve(size_t(std::max(capacity, 0)));
    while (qsizetype(FTable.size()) < qsizetype(capacity) * 4)
        Grow();
    FValid = true;
}

qsizetype TChildIndex::SlotOf(QStringView key, quint32 hash) const
{
    if (FTable.empty())
        return -1;
    const size_t mask = FTable.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& s = FTable[i];
        if (s.at == kEmpty)
            return -1;
        if (s.hash != hash || s.at == kRemoved)
            continue;
        const TEntry& e = FEntries[size_t(s.at)];
        if (qsizetype(e.size) == key.size() &&
            (e.size == 0 || std::memcmp(FChars.data() + e.at, key.data(), size_t(e.size) * sizeof(char16_t)) == 0))
            return qsizetype(i);
    }
}

void TChildIndex::Grow()
{
    // Most groups are filled from empty by appending a landmark at a time, up to a
    // few hundred: a first table for 16 keys that then grows fourfold rehashes each
    // key about once, where doubling from a small table would rehash it four times.
    const size_t size = FTable.empty() ? 64 : FTable.size() * 4;
    FTable.assign(size, TSlot{kEmpty, 0});
    FUsed = 0;
    const size_t mask = size - 1;
    for (size_t k = 0; k < FEntries.size(); ++k) {
        const TEntry& e = FEntries[k];
        if (!e.live)
            continue;
        size_t i = e.hash & mask;
        while (FTable[i].at != kEmpty)
            i = (i + 1) & mask;
        FTable[i] = {int(k), e.hash};
        ++FUsed;
    }
}

void TChildIndex::Put(QStringView key, void* binding)
{
    if (!FValid)
        Reset();
    const quint32 h = HashOf(key);
    if (const qsizetype slot = SlotOf(key, h); slot >= 0) {
        FEntries[size_t(FTable[size_t(slot)].at)].binding = binding;
        return;
    }
    // At most a quarter of the slots in use, so that a miss ends soon.
    if (size_t(FUsed + 1) * 4 > FTable.size())
        Grow();
    const size_t mask = FTable.size() - 1;
    size_t i = h & mask;
    while (FTable[i].at >= 0)
        i = (i + 1) & mask;
    if (FTable[i].at == kEmpty)
        ++FUsed;
    FTable[i] = {int(FEntries.size()), h};
    if (FEntries.capacity() == 0) {
        // The arrays are kept when the index is dropped; only a new one starts here.
        FEntries.reserve(16);
        FChars.reserve(16 * 8);
    }
    FEntries.push_back({binding, h, quint32(FChars.size()), quint32(key.size()), true});
    const char16_t* k = key.utf16();
    FChars.insert(FChars.end(), k, k + key.size());
    ++FCount;
}

void* TChildIndex::Find(QStringView key) const
{
    if (FCount == 0)
        return nullptr;
    const qsizetype slot = SlotOf(key, HashOf(key));
    return slot < 0 ? nullptr : FEntries[size_t(FTable[size_t(slot)].at)].binding;
}

void TChildIndex::Remove(QStringView key)
{
    const qsizetype slot = SlotOf(key, HashOf(key));
    if (slot < 0)
        return;
    // The key's text stays in FChars, unused, until the index is dropped.
    FEntries[size_t(FTable[size_t(slot)].at)] = TEntry();
    FTable[size_t(slot)].at = kRemoved;
    --FCount;
}

QStringList TChildIndex::Keys() const
{
    QStringList out;
    out.reserve(FCount);
    for (const TEntry& e : FEntries)
        if (e.live)
            out << KeyOf(e).toString();
    return out;
}
