/*
 * Keeps text keys in chained buckets whose number is a power of two, so that masking a hash with
 * FeldMaxValue gives the bucket. The setters go through Store, which finds or creates the entry;
 * the getters go through Find and change nothing. Find looks in just one bucket, so Feld,
 * FeldMaxValue and the chains must agree whenever Grow returns.
 */
#include "hash.h"

#include <cmath>

namespace {
// A bucket array beyond 2^30 heads cannot be addressed through the int Capacity.
constexpr qint64 kLargestBucketCount = qint64(1) << 30;
}

THash::THash() : Feld(8, nullptr) {}

THash::~THash()
{
    for (PHashEntry head : Feld) {
        while (head) {
            PHashEntry next = head->next;
            delete head;
            head = next;
        }
    }
}

quint32 THash::HashOf(const QString& key)
{
    return HashOf(QStringView(key));
}

quint32 THash::HashOf(QStringView key)
{
    quint32 h = 0;
    for (const QChar c : key)
        h = h * 33u + c.unicode();
    // The shift brings higher bits into the low ones the mask keeps. For "ab", h is 97 * 33 + 98 =
    // 3299; adding 3299 >> 5 = 103 gives 3402, and 8 buckets place it in 3402 & 7 = 2.
    return h + (h >> 5);
}

PHashEntry THash::Find(QStringView key) const
{
    const quint32 h = HashOf(key);
    for (PHashEntry e = Feld[h & static_cast<quint32>(FeldMaxValue)]; e; e = e->next)
        if (e->hash == h && e->key == key)
            return e;
    return nullptr;
}

PHashEntry THash::Store(const QString& key)
{
    // Growing comes first because resize may move the buckets and would leave head dangling. With
    // 8 buckets it is tried once 8 keys are stored; a refusal only makes the chains longer.
    if (FeldBelegt > FeldMaxValue)
        Grow(1);
    if (PHashEntry e = Find(key))
        return e;
    const quint32 h = HashOf(key);
    PHashEntry& head = Feld[h & static_cast<quint32>(FeldMaxValue)];
    auto* e = new THashEntry;
    e->hash = h;
    e->key = key;
    e->next = head;
    head = e;
    ++FeldBelegt;
    return e;
}

void THash::Grow(int n)
{
    const qint64 oldCount = qint64(FeldMaxValue) + 1;
    if (n <= 0 || n > 30)
        return;
    const qint64 newCount = oldCount << n;
    if (newCount > kLargestBucketCount)
        return;
    if (FMaxCapacity != -1 && FMaxCapacity < newCount)
        return;
    Feld.resize(static_cast<size_t>(newCount), nullptr);
    const quint32 newMask = static_cast<quint32>(newCount - 1);
    // Entries that now belong elsewhere move to the head of their new bucket;
    // the ones that stay keep their order.
    for (qint64 i = 0; i < oldCount; ++i) {
        PHashEntry* link = &Feld[static_cast<size_t>(i)];
        while (PHashEntry e = *link) {
            // The wider mask keeps the old low bits, so target is either i or at least oldCount:
            // hash 3402 goes from bucket 2 of 8 to bucket 10 of 16. Moved entries therefore never
            // land in a bucket this loop has yet to visit.
            const quint32 target = e->hash & newMask;
            if (target != static_cast<quint32>(i)) {
                *link = e->next;
                e->next = Feld[target];
                Feld[target] = e;
            } else {
                link = &e->next;
            }
        }
    }
    FeldMaxValue = static_cast<int>(newMask);
}

void THash::SetObject(const QString& key, void* data)
{
    Store(key)->data = data;
}

void THash::SetString(const QString& key, const QString& data)
{
    Store(key)->value = data;
}

void THash::SetStringObject(const QString& key, const QString& s, void* p)
{
    PHashEntry e = Store(key);
    e->value = s;
    e->data = p;
}

void* THash::GetObject(const QString& key) const
{
    return GetObject(QStringView(key));
}

void* THash::GetObject(QStringView key) const
{
    const PHashEntry e = Find(key);
    return e ? e->data : nullptr;
}

QString THash::GetString(const QString& key) const
{
    const PHashEntry e = Find(key);
    return e ? e->value : QString();
}

void THash::GetStringObject(const QString& key, QString& s, void*& p) const
{
    const PHashEntry e = Find(key);
    s = e ? e->value : QString();
    p = e ? e->data : nullptr;
}

bool THash::KeyExists(const QString& key) const
{
    return Find(key) != nullptr;
}

void THash::DeleteKey(const QString& key)
{
    const quint32 h = HashOf(key);
    // link points at whichever pointer leads to e, the bucket head or a next field, so the first
    // entry needs no special case.
    PHashEntry* link = &Feld[h & static_cast<quint32>(FeldMaxValue)];
    while (PHashEntry e = *link) {
        if (e->hash == h && e->key == key) {
            *link = e->next;
            --FeldBelegt;
            delete e;
            return;
        }
        link = &e->next;
    }
}

QStringList THash::Keys() const
{
    return Keys(QString());
}

QStringList THash::Keys(const QString& beginning) const
{
    QStringList out;
    for (PHashEntry head : Feld)
        for (PHashEntry e = head; e; e = e->next)
            if (e->key.startsWith(beginning, Qt::CaseSensitive))
                out << e->key;
    return out;
}

void THash::SetCapacity(int value)
{
    const int count = Capacity();
    if (value <= count)
        return;
    // Counts the doublings needed: from 8 buckets, 100 gives log2(99) - 3 = 3.63, truncated to 3,
    // plus 1 = 4, hence 128. Taking 1 off value lets 16 need one doubling, not two.
    const int n = static_cast<int>(std::trunc(std::log2(double(value) - 1) - std::log2(double(count))
                                              + 0.00001)) + 1;
    if (n > 0)
        Grow(n);
}

void THash::SetMaxCapacity(int value)
{
    if (value < 0)
        FMaxCapacity = -1;
    else if (value < Capacity())
        FMaxCapacity = Capacity();
    else
        FMaxCapacity = value;
}
