#include "BindingPool.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Whether a block given back is guarded against use (only where the sanitizer can tell).
void ExpectGuarded([[maybe_unused]] void* block)
{
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(block));
#endif
}

} // namespace

// A block keeps its pool: the creator's reference may go first, and the block
// stays usable until it is given back (the sanitizer sees a pool freed early).
TEST(BindingPool, BlocksOutliveTheCreatorsReference)
{
    TBindingPool* pool = TBindingPool::Create();
    void* small = pool->Allocate(48);
    void* large = pool->Allocate(5000);
    pool->Release();
    std::memset(small, 0x5A, 48);
    std::memset(large, 0xA5, 5000);
    EXPECT_EQ(static_cast<unsigned char*>(small)[47], 0x5A);
    pool->Deallocate(large, 5000);
    EXPECT_EQ(static_cast<unsigned char*>(small)[0], 0x5A);
    pool->Deallocate(small, 48);
}

struct PoolSizes {
    size_t a, b;
};

class BindingPoolReuse : public ::testing::TestWithParam<PoolSizes> {};

// A block given back is handed out again for the same size class only, and
// live blocks never overlap, whatever their sizes.
TEST_P(BindingPoolReuse, ReusesBySizeAndNeverOverlaps)
{
    const PoolSizes s = GetParam();
    TBindingPool* pool = TBindingPool::Create();
    std::vector<std::pair<char*, size_t>> live;
    for (int i = 0; i < 500; ++i) {
        const size_t n = i % 2 ? s.a : s.b;
        auto* p = static_cast<char*>(pool->Allocate(n));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, i & 0xFF, n);
        live.emplace_back(p, n);
    }
    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(live[i].first[live[i].second - 1]), i & 0xFF) << i;
    const auto [given, size] = live[10];
    pool->Deallocate(given, size);
    ExpectGuarded(given);
    void* again = pool->Allocate(size);
    EXPECT_EQ(again, size <= 1024 ? static_cast<void*>(given) : again);
    live[10].first = static_cast<char*>(again);
    for (const auto& [p, n] : live)
        pool->Deallocate(p, n);
    pool->Release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, BindingPoolReuse,
                         ::testing::Values(PoolSizes{16, 16}, PoolSizes{24, 200}, PoolSizes{1024, 8},
                                           PoolSizes{1025, 40}, PoolSizes{3000, 700}));

// The bindings a document makes come from its pool; those held elsewhere stay
// whole after the document is gone, and bindings made outside the layer come
// from the heap.
TEST(BindingPool, DocumentBindingsOutliveTheirDocument)
{
    std::vector<IXMLNodePtr> held;
    {
        TXMLDocument doc;
        doc.LoadFromXML(QByteArray("<Root/>"));
        const IXMLNodePtr root = doc.DocumentElement();
        for (int i = 0; i < 5000; ++i) {
            IXMLNodePtr c = root->AddChild(QStringLiteral("Item"));
            if (i % 1000 == 0)
                held.push_back(c);
        }
        EXPECT_EQ(TBindingPool::Current(), nullptr);
        // Dropped and made again: the blocks go round.
        root->RemoveAllChildren();
        for (int i = 0; i < 100; ++i)
            root->AddChild(QStringLiteral("Again"));
        EXPECT_EQ(root->ChildCount(), 100);
    }
    for (const IXMLNodePtr& c : held) {
        EXPECT_FALSE(c->IsBound());
        EXPECT_TRUE(c->NodeName().isEmpty());
    }
    const std::shared_ptr<TXMLNode> loose = MakeNode<TXMLNode>();
    EXPECT_FALSE(loose->IsBound());
    held.clear();
}

// Blocks given back on another thread come round again on the pool's own
// thread, and the block given back last frees the pool, on whichever thread
// (the sanitizer sees a pool freed early or never).
TEST(BindingPool, BlocksGivenBackOnAnotherThread)
{
    TBindingPool* pool = TBindingPool::Create();
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(pool->Allocate(i % 2 ? 48 : 5000));
    std::thread([&] {
        EXPECT_FALSE(pool->OnOwnThread());
        for (size_t i = 0; i < 100; ++i)
            pool->Deallocate(blocks[i], i % 2 ? 48 : 5000);
    }).join();
    EXPECT_TRUE(pool->OnOwnThread());
    // The pool's own list of 48-byte blocks is empty, so the handed-back ones serve.
    const std::set<void*> given(blocks.begin(), blocks.begin() + 100);
    std::vector<std::pair<void*, size_t>> live;
    for (size_t i = 100; i < blocks.size(); ++i)
        live.emplace_back(blocks[i], i % 2 ? 48 : 5000);
    for (int i = 0; i < 50; ++i) {
        void* again = pool->Allocate(48);
        EXPECT_TRUE(given.count(again)) << i;
        std::memset(again, 0x11, 48);
        live.emplace_back(again, 48);
    }
    pool->Release();
    std::thread([&] {
        for (const auto& [block, size] : live)
            pool->Deallocate(block, size);
    }).join();
}

// On another thread than the document's, bindings come from the heap.
TEST(BindingPool, OtherThreadsMakeBindingsOnTheHeap)
{
    TBindingPool* pool = TBindingPool::Create();
    {
        const TBindingPool::TScope scope(pool);
        EXPECT_EQ(TBindingPool::Current(), pool);
        std::thread([&] {
            const TBindingPool::TScope inner(pool);
            EXPECT_EQ(TBindingPool::Current(), nullptr);
        }).join();
    }
    pool->Release();
}

// Handles of a document's bindings dropped on another thread while the
// document goes on making and dropping bindings, and after it is gone.
TEST(BindingPool, HandlesDroppedOnAnotherThread)
{
    std::vector<IXMLNodePtr> early, late;
    std::unique_ptr<TXMLDocument> doc = std::make_unique<TXMLDocument>();
    doc->LoadFromXML(QByteArray("<Root/>"));
    const IXMLNodePtr root = doc->DocumentElement();
    for (int i = 0; i < 4000; ++i) {
        IXMLNodePtr c = root->AddChild(QStringLiteral("Item"));
        (i % 2 ? early : late).push_back(c);
    }
    // Removed from the document: the handles are all that keep the bindings.
    root->RemoveAllChildren();
    std::atomic<bool> done{false};
    std::thread dropper([&] {
        while (!early.empty())
            early.pop_back();
        done = true;
    });
    for (int round = 0; !done || round < 20; ++round) {
        for (int i = 0; i < 200; ++i)
            root->AddChild(QStringLiteral("Again"))->SetText(QStringLiteral("x"));
        root->RemoveAllChildren();
    }
    dropper.join();
    EXPECT_EQ(doc->BindingCount(), 1u);
    doc.reset();
    std::thread([&] { late.clear(); }).join();
    EXPECT_FALSE(root->IsBound());
}

namespace {

// A class that says its members all have initialisers, one derived from it that
// adds a member without one (and does not say so), and one that never says so.
class TXMLInitialised : public TXMLNode {
public:
    using TInitialisedMembers = TXMLInitialised;
    int Count = 3;
    double Value = 0.5;
    bool Flag = false;
    pugi::xml_node Kept;
};
class TXMLDerivedRaw : public TXMLInitialised {
public:
    int Raw;
};
class TXMLPlainRaw : public TXMLNode {
public:
    long Raw[4];
};

// Leaves every small block of the pool given back with nonzero bytes in it.
void Soil(TBindingPool* pool)
{
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t size = 16; size <= 1024; size += 16)
        for (int i = 0; i < 4; ++i) {
            void* p = pool->Allocate(size);
            std::memset(p, 0xAB, size);
            blocks.emplace_back(p, size);
        }
    for (const auto& [p, size] : blocks)
        pool->Deallocate(p, size);
}

} // namespace

// A binding made in soiled memory starts as its class defines it: through its
// initialisers where the class says so, zeroed where a member has none.
TEST(BindingPool, BindingsMadeInUsedMemoryStartClean)
{
    TBindingPool* pool = TBindingPool::Create();
    {
        const TBindingPool::TScope scope(pool);
        for (int round = 0; round < 3; ++round) {
            Soil(pool);
            const auto a = std::static_pointer_cast<TXMLInitialised>(MakeNode<TXMLInitialised>());
            EXPECT_EQ(a->Count, 3);
            EXPECT_EQ(a->Value, 0.5);
            EXPECT_FALSE(a->Flag);
            EXPECT_FALSE(a->Kept);
            EXPECT_FALSE(a->IsBound());
            EXPECT_EQ(a->OwnerDocument(), nullptr);
            EXPECT_TRUE(a->weak_from_this().expired() || a->weak_from_this().lock() == a);
            Soil(pool);
            const auto d = std::static_pointer_cast<TXMLDerivedRaw>(MakeNode<TXMLDerivedRaw>());
            EXPECT_EQ(d->Raw, 0);
            EXPECT_EQ(d->Count, 3);
            Soil(pool);
            const auto p = std::static_pointer_cast<TXMLPlainRaw>(MakeNode<TXMLPlainRaw>());
            for (long r : p->Raw)
                EXPECT_EQ(r, 0);
        }
    }
    pool->Release();
}
