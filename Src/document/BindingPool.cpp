#include "BindingPool.h"

#include <cassert>
#include <new>

TBindingPool::~TBindingPool()
{
    for (void* chunk : FChunks) {
        Unpoison(chunk, kChunk);
        ::operator delete(chunk);
    }
}

bool TBindingPool::UnreferenceShared(std::intptr_t n)
{
    return FShared.fetch_sub(n, std::memory_order_acq_rel) == n;
}

void TBindingPool::Release()
{
    assert(OnOwnThread());
    // From here on every block given back is counted in FShared, on any thread.
    FReleased = true;
    if (UnreferenceShared(kBias - FLocal))
        delete this;
}

void TBindingPool::TakeHandedBack()
{
    void* block = FHandedBack.exchange(nullptr, std::memory_order_acquire);
    while (block) {
        Unpoison(block, 2 * sizeof(void*));
        void** words = static_cast<void**>(block);
        void* next = words[0];
        const size_t size = reinterpret_cast<std::uintptr_t>(words[1]);
        void*& head = FreeList(size);
        words[0] = head;
        head = block;
        Poison(block, size);
        block = next;
    }
}

void* TBindingPool::AllocateAnew(size_t bytes)
{
    assert(OnOwnThread());
    const size_t size = SizeClass(bytes);
    if (!IsSmall(size)) {
        void* block = ::operator new(bytes);
        ++FLocal;
        return block;
    }
    void*& head = FreeList(size);
    if (!head && FHandedBack.load(std::memory_order_relaxed))
        TakeHandedBack();
    void* block = head;
    if (block) {
        Unpoison(block, sizeof(void*));
        head = *static_cast<void**>(block);
    } else {
        if (size_t(FEnd - FNext) < size) {
            FChunks.reserve(FChunks.size() + 1);
            FNext = static_cast<char*>(::operator new(kChunk));
            FChunks.push_back(FNext);
            FEnd = FNext + kChunk;
            Poison(FNext, kChunk);
        }
        block = FNext;
        FNext += size;
    }
    ++FLocal;
    Unpoison(block, size);
    return block;
}

void TBindingPool::DeallocateElsewhere(void* block, size_t bytes)
{
    const size_t size = SizeClass(bytes);
    const bool small = IsSmall(size);
    if (OnOwnThread() && !FReleased) {
        ::operator delete(block);
        --FLocal;
        return;
    }
    if (small) {
        // Pushed with its size; the pool's thread sorts it into its lists later.
        // Poisoned before it is pushed: once pushed, it may be handed out anew.
        void** words = static_cast<void**>(block);
        words[1] = reinterpret_cast<void*>(std::uintptr_t(size));
        Poison(words + 2, size - 2 * sizeof(void*));
        void* head = FHandedBack.load(std::memory_order_relaxed);
        do
            words[0] = head;
        while (!FHandedBack.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
    } else {
        ::operator delete(block);
    }
    if (UnreferenceShared(1))
        delete this;
}
