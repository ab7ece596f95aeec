#include "BindingPool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KALVO_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KALVO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KALVO_POISON(p, n) ((void)(p), (void)(n))
#define KALVO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
thread_local TBindingPool* gCurrentPool = nullptr;
} // namespace

TBindingPool* TBindingPool::Current() { return gCurrentPool; }

TBindingPool::TScope::TScope(TBindingPool* pool) : FOuter(gCurrentPool) { gCurrentPool = pool; }

TBindingPool::TScope::~TScope() { gCurrentPool = FOuter; }

TBindingPool::~TBindingPool()
{
    for (void* chunk : FChunks) {
        KALVO_UNPOISON(chunk, kChunk);
        ::operator delete(chunk);
    }
}

void TBindingPool::Lock()
{
    while (FLock.test_and_set(std::memory_order_acquire)) {
    }
}

bool TBindingPool::Unreference()
{
    Lock();
    const bool last = --FReferences == 0;
    Unlock();
    return last;
}

void TBindingPool::Release()
{
    if (Unreference())
        delete this;
}

void* TBindingPool::Allocate(size_t bytes)
{
    const size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
    if (size > kLargest || size == 0) {
        void* block = ::operator new(bytes);
        Lock();
        ++FReferences;
        Unlock();
        return block;
    }
    void*& head = FFree[size / kGranule - 1];
    Lock();
    void* block = head;
    if (block) {
        // Freed blocks stay poisoned but for the moment their link is read.
        KALVO_UNPOISON(block, sizeof(void*));
        head = *static_cast<void**>(block);
    } else {
        if (size_t(FEnd - FNext) < size) {
            try {
                FChunks.reserve(FChunks.size() + 1);
                FNext = static_cast<char*>(::operator new(kChunk));
            } catch (...) {
                Unlock();
                throw;
            }
            FChunks.push_back(FNext);
            FEnd = FNext + kChunk;
            KALVO_POISON(FNext, kChunk);
        }
        block = FNext;
        FNext += size;
    }
    ++FReferences;
    Unlock();
    KALVO_UNPOISON(block, size);
    return block;
}

void TBindingPool::Deallocate(void* block, size_t bytes)
{
    const size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
    if (size > kLargest || size == 0)
        ::operator delete(block);
    Lock();
    if (size <= kLargest && size != 0) {
        void*& head = FFree[size / kGranule - 1];
        *static_cast<void**>(block) = head;
        head = block;
        KALVO_POISON(block, size);
    }
    const bool last = --FReferences == 0;
    Unlock();
    if (last)
        delete this;
}
