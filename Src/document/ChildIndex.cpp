#include "ChildIndex.h"

TChildIndex::TChildIndex() = default;
TChildIndex::~TChildIndex() = default;

void TChildIndex::Invalidate()
{
    FHash.reset();
    FValid = false;
}

void TChildIndex::Reset(int capacity)
{
    FHash = std::make_unique<THash>();
    if (capacity > FHash->Capacity())
        FHash->SetCapacity(capacity);
    FValid = true;
}

void TChildIndex::Put(const QString& key, void* binding)
{
    if (!FHash)
        Reset();
    FHash->SetObject(key, binding);
}

void* TChildIndex::Find(const QString& key) const
{
    return FHash ? FHash->GetObject(key) : nullptr;
}

void* TChildIndex::Find(QStringView key) const
{
    return FHash ? FHash->GetObject(key) : nullptr;
}

void TChildIndex::Remove(const QString& key)
{
    if (FHash)
        FHash->DeleteKey(key);
}

QStringList TChildIndex::Keys() const
{
    return FHash ? FHash->Keys() : QStringList();
}

int TChildIndex::Count() const
{
    return FHash ? FHash->Count() : 0;
}
