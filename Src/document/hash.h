#pragma once
// A chained hash table from text keys to two payloads, a string and an untyped
// pointer. The table owns its entries; it never owns what the pointers point to.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

struct THashEntry;
using PHashEntry = THashEntry*;

// One stored key, at its place in its bucket's chain.
struct THashEntry {
    PHashEntry next = nullptr;  // the next entry of the same bucket; null at the end
    quint32 hash = 0;           // the key's full hash, kept for comparing and regrouping
    QString key;                // compared exactly, code unit by code unit
    QString value;              // the string payload; empty when none was stored
    void* data = nullptr;       // the pointer payload; null when none was stored
};

class THash {
public:
    // An empty table of 8 buckets with no limit on growth.
    THash();
    // Frees every entry; pointer payloads are left alone.
    ~THash();
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    // Stores the pointer; an existing key keeps its string, a new key gets an empty one.
    void SetObject(const QString& key, void* data);
    // Stores the string; an existing key keeps its pointer, a new key gets null.
    void SetString(const QString& key, const QString& data);
    // Stores both payloads.
    void SetStringObject(const QString& key, const QString& s, void* p);
    // The pointer of the key; null when the key is missing.
    void* GetObject(const QString& key) const;
    // GetObject for a part of a longer text, without copying it out.
    void* GetObject(QStringView key) const;
    // The string of the key; empty when the key is missing.
    QString GetString(const QString& key) const;
    // Both payloads of the key; empty and null when the key is missing.
    void GetStringObject(const QString& key, QString& s, void*& p) const;
    // Whether the key is stored.
    bool KeyExists(const QString& key) const;
    // Removes the key; nothing when it is missing. The table never shrinks.
    void DeleteKey(const QString& key);
    // Every key in table order: bucket by bucket, each chain from its head.
    QStringList Keys() const;
    // The keys that begin with beginning (exact comparison), in table order.
    QStringList Keys(const QString& beginning) const;

    // The number of stored keys.
    int Count() const { return FeldBelegt; }
    // The number of buckets, always a power of two.
    int Capacity() const { return FeldMaxValue + 1; }
    // Grows to the smallest power-of-two multiple of the bucket count that is at
    // least value; nothing when value is not greater than the count or the
    // growth would pass MaxCapacity.
    void SetCapacity(int value);
    // The greatest number of buckets allowed; -1 for no limit.
    int MaxCapacity() const { return FMaxCapacity; }
    // A negative value means no limit; a value below Capacity is raised to it.
    void SetMaxCapacity(int value);

    // The hash of a key: h = h * 33 + code unit over the key, then h + (h >> 5), modulo 2^32.
    static quint32 HashOf(const QString& key);
    static quint32 HashOf(QStringView key);

private:
    PHashEntry Find(QStringView key) const;
    // The entry of the key, created (after growing when full) when missing.
    PHashEntry Store(const QString& key);
    // Doubles the bucket count n times; refused (no error) past MaxCapacity.
    void Grow(int n);

    std::vector<PHashEntry> Feld;
    int FeldMaxValue = 7;
    int FeldBelegt = 0;
    int FMaxCapacity = -1;
};
