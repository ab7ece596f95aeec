#pragma once
// Memory for the binding objects of one document. A recomputation of a patient
// creates thousands of landmark bindings, and closing the document drops them
// all again; taking them from blocks that the document keeps spares a heap
// allocation and a free for each. A binding may outlive its document (a handle
// held elsewhere), so every block holds a reference to its pool: the pool goes
// when the document and the last binding taken from it are gone.
//
// A document and its pool live on the thread that made them (or took them
// over), where bindings are made and dropped without any atomic operation; a
// handle may still be dropped on another thread: its block is handed back
// through a lock-free list that the pool's thread takes over on its next
// allocation, and its reference is counted atomically.

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

class TBindingPool {
public:
    // A new pool, referenced once by its creator.
    static TBindingPool* Create() { return new TBindingPool(); }
    TBindingPool(const TBindingPool&) = delete;
    TBindingPool& operator=(const TBindingPool&) = delete;

    // Drops the creator's reference, on the pool's own thread; the pool is freed
    // once no block is left.
    void Release();
    // A block of at least bytes, aligned for any binding, on the pool's own
    // thread; never null (throws std::bad_alloc as operator new does).
    // A binding's size is known where it is made, so the size class of the
    // common cases, a block given back before or the next of the chunk, is
    // worked out there.
    void* Allocate(size_t bytes)
    {
        assert(OnOwnThread());
        const size_t size = SizeClass(bytes);
        if (IsSmall(size)) {
            void*& head = FreeList(size);
            if (void* block = head) {
                // Freed blocks stay poisoned but for the moment their link is read.
                Unpoison(block, sizeof(void*));
                head = *static_cast<void**>(block);
                ++FLocal;
                Unpoison(block, size);
                return block;
            }
            if (size_t(FEnd - FNext) >= size && !FHandedBack.load(std::memory_order_relaxed)) {
                void* block = FNext;
                FNext += size;
                ++FLocal;
                Unpoison(block, size);
                return block;
            }
        }
        return AllocateAnew(bytes);
    }
    // Gives back a block that Allocate returned for the same size, on any thread.
    void Deallocate(void* block, size_t bytes)
    {
        const size_t size = SizeClass(bytes);
        if (IsSmall(size) && OnOwnThread() && !FReleased) {
            void*& head = FreeList(size);
            *static_cast<void**>(block) = head;
            head = block;
            Poison(block, size);
            --FLocal;
            return;
        }
        DeallocateElsewhere(block, bytes);
    }
    // Whether the calling thread is the pool's own: the one it was made on, or
    // the last one that took it over.
    bool OnOwnThread() const { return &tThreadMark == FThread.load(std::memory_order_relaxed); }
    // Makes the calling thread the pool's own. The thread that owned it must be
    // done with the pool's document, and this call ordered after that thread's
    // last use of it (a task's end that the caller waited for): a document is
    // used on one thread at a time.
    void MoveToThisThread() { FThread.store(&tThreadMark, std::memory_order_relaxed); }

    // The pool that MakeNode takes new bindings from on this thread; null for the heap.
    static TBindingPool* Current() { return tCurrent; }
    // Makes pool the current one for its lifetime (null: the heap); on another
    // thread than the pool's own, bindings come from the heap.
    class TScope {
    public:
        explicit TScope(TBindingPool* pool) : FOuter(tCurrent)
        {
            tCurrent = pool && pool->OnOwnThread() ? pool : nullptr;
        }
        ~TScope() { tCurrent = FOuter; }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TBindingPool* FOuter;
    };

private:
    TBindingPool() = default;
    ~TBindingPool();
    // Drops one reference that the pool's thread does not count; true when it was the last.
    bool UnreferenceShared(std::intptr_t n);
    // Moves the blocks that other threads handed back into the free lists.
    void TakeHandedBack();
    // Allocate for a large block, blocks handed back or a new chunk.
    void* AllocateAnew(size_t bytes);
    // Deallocate of what no free list takes here and now: a large block, or
    // any block on another thread or after Release.
    void DeallocateElsewhere(void* block, size_t bytes);
    void*& FreeList(size_t size) { return FFree[size / kGranule - 1]; }

    static constexpr size_t kGranule = 16;
    // Bindings up to this size share blocks; larger ones come from the heap.
    static constexpr size_t kLargest = 1024;
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr size_t SizeClass(size_t bytes) { return (bytes + kGranule - 1) / kGranule * kGranule; }
    static constexpr bool IsSmall(size_t size) { return size <= kLargest && size != 0; }

    // Blocks not handed out are guarded against use where the sanitizer can tell.
    static void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t n)
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(p, n);
#endif
    }
    static void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t n)
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
    }

    // One byte a thread: like a thread's id, its address tells the live
    // threads apart, and it is read without a call into the thread library.
    static constinit inline thread_local char tThreadMark = 0;
    static constinit inline thread_local TBindingPool* tCurrent = nullptr;

    // Blocks given back, by size class, linked through their first word.
    void* FFree[kLargest / kGranule] = {};
    char* FNext = nullptr;
    char* FEnd = nullptr;
    std::vector<void*> FChunks;
    // The own thread's mark; other threads read it when they give a block back.
    std::atomic<const char*> FThread{&tThreadMark};
    // Blocks handed out and not given back on the pool's thread, counted there
    // until the creator's reference goes.
    std::intptr_t FLocal = 0;
    bool FReleased = false;
    // Far above any count of blocks, so that blocks given back on other threads
    // never bring FShared to zero while the creator's reference stands; Release
    // takes it off together with FLocal.
    static constexpr std::intptr_t kBias = std::intptr_t(1) << 40;
    // kBias less the blocks given back on other threads, until Release; then the
    // blocks outstanding, every later block given back counted here.
    std::atomic<std::intptr_t> FShared{kBias};
    // Blocks given back on other threads, linked through their first word with
    // their size in the second.
    std::atomic<void*> FHandedBack{nullptr};
};

// A binding class whose every member has its initialiser may say so, naming
// itself (a class derived from it must say so again):
//   using TInitialisedMembers = TXMLThing;
// Its bindings are then made by its constructor alone. Without a constructor of
// its own a class is value-initialised, which zeroes the whole object first, and
// a recomputation makes thousands of landmark bindings.
template <class T>
concept InitialisesItsMembers = requires { typename T::TInitialisedMembers; } &&
                                std::is_same_v<typename T::TInitialisedMembers, T>;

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
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
        requires InitialisesItsMembers<U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U>
    bool operator==(const TBindingAllocator<U>& other) const
    {
        return FPool == other.Pool();
    }

private:
    static_assert(alignof(T) <= 16, "a binding must not need more than the pool's alignment");
    TBindingPool* FPool;
};
