#include "BindingTable.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <map>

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
    std::map<const void*, std::shared_ptr<TXMLNode>> expected;
    for (int i = 0; i < o.count; ++i) {
        auto b = std::make_shared<TXMLNode>();
        table.Insert(Key(i), b);
        expected[Key(i)] = b;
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
                const auto* found = table.Find(k);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, b);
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
    EXPECT_TRUE(table.TakeAll().empty());
}

TEST(BindingTable, TakeAllHandsBackEveryBindingAndEmpties)
{
    TBindingTable table;
    for (int i = 0; i < 100; ++i)
        table.Insert(Key(i), std::make_shared<TXMLNode>());
    EXPECT_EQ(table.TakeAll().size(), 100u);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(Key(5)), nullptr);
    // The table is usable again afterwards.
    auto b = std::make_shared<TXMLNode>();
    table.Insert(Key(5), b);
    EXPECT_EQ(*table.Find(Key(5)), b);
}
