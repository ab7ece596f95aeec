#include "BindingTable.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Keys as the table meets them: aligned addresses, many of them close together.
const void* Key(int i)
{
    static char block[16 * 4096];
    return block + 16 * i;
}

struct TakeOrder {
    const char* name;
    int count;
    int stride; // keys are taken in the order i * stride modulo count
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
        table.Insert(Key(i), bindings.back().get());
        expected[Key(i)] = bindings.back().get();
    }
    ASSERT_EQ(table.Size(), size_t(o.count));
    for (int n = 0; n < o.count; ++n) {
        const void* key = Key(int((long long)n * o.stride % o.count));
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
                                           TakeOrder{"Halves", 1000, 2}, TakeOrder{"One", 1, 1}),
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
