#include "ChildIndex.h"

#include <gtest/gtest.h>

namespace {

int gTargets[64];
void* Target(int i) { return &gTargets[i]; }

} // namespace

// Keys that share their hash, follow one another, or are parts of a longer
// text must each find their own binding, through growth, removal, replacement
// and an index dropped and filled again in the same memory.
TEST(ChildIndex, FindsEveryKeyThroughGrowthRemovalAndRefilling)
{
    TChildIndex index;
    EXPECT_FALSE(index.Valid());
    EXPECT_EQ(index.Find(QStringLiteral("a")), nullptr);
    // "Aa" and "BB" have the same h * 33 + c hash.
    const QStringList keys = {"Aa", "BB", "n", "Ptm", "photo", "ANS", "PNS", "Ptm.Sn", ""};
    for (int round = 0; round < 2; ++round) {
        index.Reset(round == 0 ? 0 : 4);
        for (int i = 0; i < keys.size(); ++i)
            index.Put(keys[i], Target(i));
        for (int i = 0; i < 40; ++i)
            index.Put(QStringLiteral("k%1").arg(i), Target(20 + i));
        EXPECT_TRUE(index.Valid());
        EXPECT_EQ(index.Count(), keys.size() + 40);
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(index.Find(keys[i]), Target(i)) << keys[i].toStdString();
        const QString dotted = QStringLiteral("Ptm.Sn");
        EXPECT_EQ(index.Find(QStringView(dotted).left(3)), Target(3));
        EXPECT_EQ(index.Find(QStringLiteral("Pt")), nullptr);
        EXPECT_EQ(index.Find(QStringLiteral("k40")), nullptr);

        // A later Put of a key replaces its binding and keeps its place in Keys.
        index.Put(QStringLiteral("BB"), Target(10));
        EXPECT_EQ(index.Find(QStringLiteral("BB")), Target(10));
        EXPECT_EQ(index.Find(QStringLiteral("Aa")), Target(0));
        EXPECT_EQ(index.Keys().mid(0, 3), QStringList({"Aa", "BB", "n"}));

        index.Remove(QStringLiteral("Aa"));
        index.Remove(QStringLiteral("missing"));
        EXPECT_EQ(index.Find(QStringLiteral("Aa")), nullptr);
        EXPECT_EQ(index.Find(QStringLiteral("BB")), Target(10));
        EXPECT_EQ(index.Count(), keys.size() + 39);
        EXPECT_FALSE(index.Keys().contains("Aa"));
        // A key removed and stored again is found, once.
        index.Put(QStringLiteral("Aa"), Target(11));
        EXPECT_EQ(index.Find(QStringLiteral("Aa")), Target(11));
        EXPECT_EQ(index.Keys().count("Aa"), 1);

        index.Invalidate();
        EXPECT_FALSE(index.Valid());
        EXPECT_EQ(index.Count(), 0);
        EXPECT_TRUE(index.Keys().isEmpty());
        for (const QString& k : keys)
            EXPECT_EQ(index.Find(k), nullptr);
    }
    // A Put into a dropped index starts it afresh.
    index.Put(QStringLiteral("n"), Target(1));
    EXPECT_TRUE(index.Valid());
    EXPECT_EQ(index.Count(), 1);
    EXPECT_EQ(index.Find(QStringLiteral("n")), Target(1));
}
