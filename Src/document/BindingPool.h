#pragma once
// Memory for the binding objects of one document. A recomputation of a patient
// creates thousands of landmark bindings, and closing the document drops them
// all again; taking them from blocks that the document keeps spares a heap
// allocation and a free for each. A binding may outlive its document (a handle
// held elsewhere), so every block holds a reference to its pool: the pool goes
// when the document and the last binding taken from it are gone.

#include <atomic>
#include <cstddef>
#include <vector>

class TBindingPool {
public:
    // A new pool, referenced once by its creator.
    static TBindingPool* Create() { return new TBindingPool(); }
    TBindingPool(const TBindingPool&) = delete;
    TBindingPool& operator=(const TBindingPool&) = delete;

    // Drops the creator's reference; the pool is freed once no block is left.
    void Release();
    // A block of at least bytes, aligned for any binding; never null (throws
    // std::bad_alloc as operator new does).
    void* Allocate(size_t bytes);
    // Gives back a block that Allocate returned for the same size.
    void Deallocate(void* block, size_t bytes);

    // The pool that MakeNode takes new bindings from on this thread; null for the heap.
    static TBindingPool* Current();
    // Makes pool the current one for its lifetime (null: the heap).
    class TScope {
    public:
        explicit TScope(TBindingPool* pool);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TBindingPool* FOuter;
    };

private:
    TBindingPool() = default;
    ~TBindingPool();
    // Drops one reference; true when it was the last.
    bool Unreference();
    void Lock();
    void Unlock() { FLock.clear(std::memory_order_release); }

    static constexpr size_t kGranule = 16;
    // Bindings up to this size share blocks; larger ones come from the heap.
    static constexpr size_t kLargest = 1024;
    static constexpr size_t kChunk = 64 * 1024;

    // Blocks given back, by size class, linked through their first word.
    void* FFree[kLargest / kGranule] = {};
    char* FNext = nullptr;
    char* FEnd = nullptr;
    std::vector<void*> FChunks;
    // The creator's reference and one per block handed out.
    size_t FReferences = 1;
    // Bindings are made and dropped on the main thread; the lock only keeps a
    // handle dropped elsewhere from corrupting the lists.
    std::atomic_flag FLock = ATOMIC_FLAG_INIT;
};

// The allocator that std::allocate_shared takes a binding and its count from.
template <class T>
class TBindingAllocator {
public:
    using value_type = T;
    explicit TBindingAllocator(TBindingPool* pool) : FPool(pool) {}
    template <class U>
    TBindingAllocator(const TBindingAllocator<U>& other) : FPool(other.Pool())
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(FPool->Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { FPool->Deallocate(p, n * sizeof(T)); }
    TBindingPool* Pool() const { return FPool; }
    template <class U>
    bool operator==(const TBindingAllocator<U>& other) const
    {
        return FPool == other.Pool();
    }

private:
    static_assert(alignof(T) <= 16, "a binding must not need more than the pool's alignment");
    TBindingPool* FPool;
};
