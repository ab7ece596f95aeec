#include "ChildIndex.h"

#include <algorithm>

TChildIndex::TChildIndex() = default;
TChildIndex::~TChildIndex() = default;

void TChildIndex::Invalidate()
{
    // The slots are emptied only when the index is filled again (Reset): a
    // dropped index is mostly dropped again, or goes with its document, before
    // it is filled, and no lookup reads the slots of an index without keys.
    FChars.Clear();
    FCount = 0;
    FValid = false;
    FInOrder = false;
}

void TChildIndex::Reset(int capacity, bool inOrder)
{
    Invalidate();
    if (FUsed > 0)
        std::fill(FTable.begin(), FTable.end(), TSlot{0, kEmpty});
    FUsed = 0;
    while (qsizetype(FTable.size()) * 3 < qsizetype(capacity) * 4)
        Grow();
    FValid = true;
    FInOrder = inOrder;
}

void TChildIndex::Grow()
{
    // Most groups are filled from empty by appending a landmark at a time, up to a
    // few hundred: a first table for 48 keys that then grows fourfold rehashes each
    // key about once, where doubling from a small table would rehash it four times.
    std::vector<TSlot> old(FTable.empty() ? 64 : FTable.size() * 4, TSlot{0, kEmpty});
    old.swap(FTable);
    FUsed = 0;
    const size_t mask = FTable.size() - 1;
    for (const TSlot& s : old) {
        if (s.at == kEmpty || s.at == kRemoved)
            continue;
        size_t i = s.hash & mask;
        while (FTable[i].at != kEmpty)
            i = (i + 1) & mask;
        FTable[i] = s;
        ++FUsed;
    }
}

void TChildIndex::Put(QStringView key, void* binding)
{
    if (!FValid)
        Reset();
    const quint32 h = HashOf(key);
    bool found = false;
    TSlot* s = Probe(key, h, found);
    if (found) {
        SetBindingAt(s->at, binding);
        FInOrder = false;
        return;
    }
    // At most three slots in four in use: eight slots share a cache line and
    // each holds its key's hash, so a probe passes the others cheaply, and a
    // smaller table stays in the cache.
    if (!s || (s->at == kEmpty && size_t(FUsed + 1) * 4 > FTable.size() * 3)) {
        Grow();
        s = Probe(key, h, found);
    }
    if (s->at == kEmpty)
        ++FUsed;
    const quint32 at = quint32(FChars.Size());
    const quint32 size = quint32(key.size());
    // Header and key in one append: most keys are a few letters.
    constexpr quint32 kShortKey = kBlock - kHeader;
    char16_t entry[kBlock] = {char16_t(size & 0xFFFF), char16_t(size >> 16), 1};
    std::memcpy(entry + kBindingAt, &binding, sizeof binding);
    if (size <= kShortKey) {
        std::copy(key.utf16(), key.utf16() + size, entry + kHeader);
        char16_t* out = FChars.Room(kBlock);
        std::memcpy(out, entry, sizeof entry);
        FChars.Used(out + kHeader + size);
    } else {
        FChars.Append(entry, kHeader);
        FChars.Append(key.utf16(), size);
    }
    *s = {h, at};
    ++FCount;
}

void TChildIndex::PutUtf8(const char* key, void* binding)
{
    // Ids are mostly a few ASCII letters, widened here without a text of their own.
    char16_t units[64];
    size_t n = 0;
    for (; n < sizeof units / sizeof *units && key[n] && quint8(key[n]) < 0x80; ++n)
        units[n] = char16_t(key[n]);
    if (!key[n]) {
        Put(QStringView(units, qsizetype(n)), binding);
        return;
    }
    Put(QString::fromUtf8(key), binding);
}

void TChildIndex::Remove(QStringView key)
{
    if (FCount == 0)
        return;
    bool found = false;
    TSlot* s = Probe(key, HashOf(key), found);
    if (!found)
        return;
    // The key's text stays in FChars, marked, until the index is dropped.
    FChars[s->at + kLiveAt] = 0;
    *s = {0, kRemoved};
    --FCount;
    FInOrder = false;
}

QStringList TChildIndex::Keys() const
{
    QStringList out;
    out.reserve(FCount);
    ForEach([&](QStringView key, void*) { out << key.toString(); });
    return out;
}
