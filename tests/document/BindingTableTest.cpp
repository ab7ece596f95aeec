#include "BindingTable.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <memory>
#include <vector>

namespace {

// Room for keys over several blocks of the address space.
alignas(64) char gKeySpace[16 * 4096 * 8 + 64];

// Keys as the table meets them: aligned addresses, many of them close together.
const void* Key(int i, int step = 16, int offset = 0)
{
    return gKeySpace + offset + step * i;
}

struct TakeOrder {
    const char* name;
    int count;
    int stride; // keys are taken in the order i * stride modulo count
    // Key i lies at offset + i * step: nodes are 64 bytes apart or more; closer
    // keys share a stretch, and unaligned ones fit no stretch at all.
    int step = 16;
    int offset = 0;
};

} // namespace

class BindingTableTake : public ::testing::TestWithParam<TakeOrder> {};

// Removing a key shifts the later members of its run; every other key must stay
// found, and the removed ones must be gone, whatever the order of the removals.
TEST_P(BindingTableTake, KeepsEveryOtherKeyFound)
{
    const TakeOrder& o = GetParam();
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> bindings;
    std::map<const void*, TXMLNode*> expected;
    for (int i = 0; i < o.count; ++i) {
        bindings.push_back(std::make_unique<TXMLNode>());
        table.Insert(Key(i, o.step, o.offset), bindings.back().get());
        expected[Key(i, o.step, o.offset)] = bindings.back().get();
    }
    ASSERT_EQ(table.Size(), size_t(o.count));
    for (const auto& [k, b] : expected)
        ASSERT_EQ(table.Find(k), b);
    for (int n = 0; n < o.count; ++n) {
        const void* key = Key(int((long long)n * o.stride % o.count), o.step, o.offset);
        if (!expected.count(key))
            continue;
        EXPECT_EQ(table.Take(key), expected[key]);
        expected.erase(key);
        EXPECT_EQ(table.Find(key), nullptr);
        EXPECT_EQ(table.Take(key), nullptr);
        if (n % 7 == 0)
            for (const auto& [k, b] : expected) {
                EXPECT_EQ(table.Find(k), b);
            }
    }
    EXPECT_EQ(table.Size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Orders, BindingTableTake,
                         ::testing::Values(TakeOrder{"Forward", 300, 1}, TakeOrder{"Scattered", 301, 97},
                                           TakeOrder{"Halves", 1000, 2}, TakeOrder{"One", 1, 1},
                                           TakeOrder{"NodesOverBlocks", 8000, 7919, 64, 8},
                                           TakeOrder{"NodesBackwards", 3000, 2999, 96, 0},
                                           TakeOrder{"EveryWord", 2000, 3, 8, 0},
                                           TakeOrder{"Unaligned", 500, 11, 64, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BindingTable, EmptyTableFindsNothing)
{
    TBindingTable table;
    EXPECT_EQ(table.Find(Key(1)), nullptr);
    EXPECT_EQ(table.Take(Key(1)), nullptr);
    EXPECT_EQ(table.Find(nullptr), nullptr);
    int calls = 0;
    table.TakeEach([&](TXMLNode*) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(BindingTable, TakeEachHandsBackEveryBindingOnceAndEmptiesFirst)
{
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> bindings;
    for (int i = 0; i < 100; ++i) {
        bindings.push_back(std::make_unique<TXMLNode>());
        table.Insert(Key(i), bindings.back().get());
    }
    std::map<TXMLNode*, int> seen;
    auto late = std::make_unique<TXMLNode>();
    table.TakeEach([&](TXMLNode* b) {
        // The table is empty already, so what is stored meanwhile stays.
        if (seen.empty()) {
            EXPECT_EQ(table.Size(), 0u);
            EXPECT_EQ(table.Find(Key(3)), nullptr);
            table.Insert(Key(500), late.get());
        }
        ++seen[b];
    });
    EXPECT_EQ(seen.size(), 100u);
    for (const auto& b : bindings)
        EXPECT_EQ(seen[b.get()], 1);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Find(Key(500)), late.get());
    EXPECT_EQ(table.Find(Key(5)), nullptr);
    EXPECT_EQ(table.Take(Key(500)), late.get());
    EXPECT_EQ(table.Size(), 0u);
}

// Keys that share one stretch of addresses: one gets the stretch, the others
// go beside it; each must stay found whichever leaves first, and the stretch
// must serve again once freed.
TEST(BindingTable, KeysOfOneStretchStayApart)
{
    TBindingTable table;
    TXMLNode a, b, c;
    const void* ka = Key(0, 8, 64);
    const void* kb = Key(1, 8, 64);
    const void* kc = Key(7, 8, 64);
    table.Insert(ka, &a);
    table.Insert(kb, &b);
    table.Insert(kc, &c);
    EXPECT_EQ(table.Find(ka), &a);
    EXPECT_EQ(table.Find(kb), &b);
    EXPECT_EQ(table.Find(kc), &c);
    EXPECT_EQ(table.Find(Key(2, 8, 64)), nullptr);
    EXPECT_EQ(table.Find(static_cast<const char*>(ka) + 1), nullptr);
    EXPECT_EQ(table.Take(ka), &a);
    EXPECT_EQ(table.Find(ka), nullptr);
    EXPECT_EQ(table.Find(kb), &b);
    EXPECT_EQ(table.Find(kc), &c);
    table.Insert(ka, &a);
    EXPECT_EQ(table.Take(kb), &b);
    EXPECT_EQ(table.Find(ka), &a);
    EXPECT_EQ(table.Find(kc), &c);
    EXPECT_EQ(table.Size(), 2u);
}

// Blocks of the address space empty and fill again in any order; the map of
// blocks closes its holes, so every key of the blocks that stay is found. The
// table never reads what a key points to, so the keys may lie anywhere.
TEST(BindingTable, EmptiedBlocksLeaveTheOthersFound)
{
    constexpr std::uintptr_t kBlock = 32 * 1024;
    constexpr int kBlocks = 1500;
    std::mt19937_64 random(37);
    std::vector<std::uintptr_t> starts;
    for (int b = 0; b < kBlocks; ++b)
        starts.push_back((std::uintptr_t(0x10000000) + random() % 0x100000) * kBlock);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const int blocks = int(starts.size());
    const auto key = [&](int block, int node) { return reinterpret_cast<const void*>(starts[size_t(block)] + 64 * node); };
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> bindings;
    std::map<const void*, TXMLNode*> expected;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < blocks; ++b)
            for (int n : {0, 5, 511})
                if (!expected.count(key(b, n))) {
                    bindings.push_back(std::make_unique<TXMLNode>());
                    table.Insert(key(b, n), bindings.back().get());
                    expected[key(b, n)] = bindings.back().get();
                }
        for (int b = round; b < blocks; b += 3)
            for (int n : {5, 0, 511}) {
                EXPECT_EQ(table.Take(key(b, n)), expected[key(b, n)]);
                expected.erase(key(b, n));
            }
        ASSERT_EQ(table.Size(), expected.size());
        for (const auto& [k, b] : expected)
            ASSERT_EQ(table.Find(k), b);
    }
    // The walk follows the addresses.
    std::vector<TXMLNode*> order;
    table.TakeEach([&](TXMLNode* b) { order.push_back(b); });
    std::vector<TXMLNode*> byAddress;
    for (const auto& [k, b] : expected)
        byAddress.push_back(b);
    EXPECT_EQ(order, byAddress);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(key(1, 0)), nullptr);
}

// A block whose every stretch is bound, between two others: the walk hands back
// each binding once, in the order of the addresses, and what f stores in the
// block being walked waits for the next walk.
TEST(BindingTable, WalkOverAFullBlock)
{
    constexpr std::uintptr_t kBlock = 32 * 1024;
    const std::uintptr_t base = (reinterpret_cast<std::uintptr_t>(gKeySpace) + kBlock - 1) / kBlock * kBlock;
    const auto key = [&](int i) { return reinterpret_cast<const void*>(base + 64 * std::uintptr_t(i)); };
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> bindings(512 + 2);
    std::vector<TXMLNode*> expected;
    for (int i = -1; i <= 512; ++i) {
        auto& b = bindings[size_t(i + 1)];
        b = std::make_unique<TXMLNode>();
        table.Insert(key(i), b.get());
        expected.push_back(b.get());
    }
    TXMLNode late;
    std::vector<TXMLNode*> order;
    table.TakeEach([&](TXMLNode* b) {
        if (order.size() == 3)
            table.Insert(key(100), &late);
        order.push_back(b);
    });
    EXPECT_EQ(order, expected);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Find(key(100)), &late);
    EXPECT_EQ(table.Find(key(101)), nullptr);
}

// A block's cells are not cleared when they serve again: what a block that
// emptied left in them must not be found, taken or walked for the keys of the
// next block, which meet the same cells with the same low bits.
TEST(BindingTable, CellsServingAgainHoldNothingOfTheirLastBlock)
{
    constexpr std::uintptr_t kBlock = 32 * 1024;
    const auto key = [](std::uintptr_t block, int node) {
        return reinterpret_cast<const void*>((0x40000000 + block) * kBlock + 64 * std::uintptr_t(node));
    };
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> old(512);
    for (int i = 0; i < 512; ++i) {
        old[size_t(i)] = std::make_unique<TXMLNode>();
        table.Insert(key(0, i), old[size_t(i)].get());
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(table.Take(key(0, i)), old[size_t(i)].get());
    ASSERT_EQ(table.Size(), 0u);
    TXMLNode fresh;
    table.Insert(key(1, 3), &fresh);
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(table.Find(key(1, i)), i == 3 ? &fresh : nullptr) << i;
        EXPECT_EQ(table.Find(key(0, i)), nullptr) << i;
    }
    EXPECT_EQ(table.Take(key(1, 4)), nullptr);
    EXPECT_EQ(table.Size(), 1u);
    // A key of the stretch whose cell is taken goes beside it and leaves it be.
    TXMLNode beside;
    table.Insert(static_cast<const char*>(key(1, 3)) + 8, &beside);
    EXPECT_EQ(table.Find(key(1, 3)), &fresh);
    std::vector<TXMLNode*> walked;
    table.TakeEach([&](TXMLNode* b) { walked.push_back(b); });
    EXPECT_EQ(walked, (std::vector<TXMLNode*>{&fresh, &beside}));
    // Walked cells serve again as empty as taken ones.
    table.Insert(key(2, 0), &fresh);
    for (int i = 1; i < 512; ++i)
        ASSERT_EQ(table.Find(key(2, i)), nullptr) << i;
    EXPECT_EQ(table.Take(key(2, 3)), nullptr);
    EXPECT_EQ(table.Size(), 1u);
}

// New bindings mostly go to the block the last one went to; in between, the map
// of blocks grows and closes the holes of emptied blocks, which moves the
// blocks, and every binding must still land in its own block.
TEST(BindingTable, BindingsBetweenMovesOfTheBlocksLandInTheirBlocks)
{
    constexpr std::uintptr_t kBlock = 32 * 1024;
    const auto key = [](std::uintptr_t block, int node) {
        return reinterpret_cast<const void*>((0x20000000 + 7 * block) * kBlock + 64 * std::uintptr_t(node));
    };
    TBindingTable table;
    std::vector<std::unique_ptr<TXMLNode>> bindings;
    std::map<const void*, TXMLNode*> expected;
    const auto insert = [&](std::uintptr_t block, int node) {
        bindings.push_back(std::make_unique<TXMLNode>());
        table.Insert(key(block, node), bindings.back().get());
        expected[key(block, node)] = bindings.back().get();
    };
    // Every other binding goes to block 0, across each growth of the map.
    for (int b = 1; b <= 200; ++b) {
        insert(0, b);
        insert(std::uintptr_t(b), 0);
        insert(std::uintptr_t(b), 1);
    }
    // Emptied blocks leave holes that later blocks move into.
    for (int b = 1; b <= 200; b += 2) {
        insert(0, 200 + b);
        for (int n : {0, 1}) {
            ASSERT_EQ(table.Take(key(std::uintptr_t(b), n)), expected[key(std::uintptr_t(b), n)]);
            expected.erase(key(std::uintptr_t(b), n));
        }
        insert(std::uintptr_t(b + 1), 2);
    }
    ASSERT_EQ(table.Size(), expected.size());
    for (const auto& [k, b] : expected)
        ASSERT_EQ(table.Find(k), b);
    for (int b = 1; b <= 200; b += 2)
        EXPECT_EQ(table.Find(key(std::uintptr_t(b), 0)), nullptr);
    std::vector<TXMLNode*> walked;
    table.TakeEach([&](TXMLNode* b) { walked.push_back(b); });
    EXPECT_EQ(walked.size(), expected.size());
    // The walk takes the blocks away; the next bindings make their own.
    TXMLNode again;
    table.Insert(key(0, 1), &again);
    EXPECT_EQ(table.Find(key(0, 1)), &again);
    EXPECT_EQ(table.Find(key(0, 2)), nullptr);
    EXPECT_EQ(table.Size(), 1u);
}
