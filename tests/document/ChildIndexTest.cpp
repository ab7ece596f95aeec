#include "ChildIndex.h"

#include <gtest/gtest.h>

#include <functional>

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
    // A Put into a dropped index starts it afresh: what the slots held before
    // the drop names none of its keys.
    index.Put(QStringLiteral("n"), Target(1));
    EXPECT_TRUE(index.Valid());
    EXPECT_EQ(index.Count(), 1);
    EXPECT_EQ(index.Find(QStringLiteral("n")), Target(1));
    for (const QString& k : {QStringLiteral("Aa"), QStringLiteral("BB"), QStringLiteral("k3")})
        EXPECT_EQ(index.Find(k), nullptr) << k.toStdString();
}

// Keys of every length, alike but for one code unit anywhere, UTF-8 keys
// widened as FromUtf8 widens them, and a long run of removals and stores in a
// small table each find their own binding, and Keys lists them in order.
TEST(ChildIndex, KeysOfEveryLengthAndFromUtf8)
{
    TChildIndex index;
    QStringList keys;
    for (int n = 0; n <= 20; ++n) {
        const QString base(n, QLatin1Char('a'));
        keys << base;
        for (int i = 0; i < n; ++i)
            keys << QString(base).replace(i, 1, QLatin1Char('b'));
    }
    keys << QString(70000, QLatin1Char('c')) << QString(70000, QLatin1Char('c')) + "d";
    for (int i = 0; i < keys.size(); ++i)
        index.Put(keys[i], Target(i % 64));
    EXPECT_EQ(index.Count(), keys.size());
    EXPECT_EQ(index.Keys(), keys);
    for (int i = 0; i < keys.size(); ++i)
        ASSERT_EQ(index.Find(keys[i]), Target(i % 64)) << i;
    EXPECT_EQ(index.Find(QString(69999, QLatin1Char('c'))), nullptr);

    // UTF-8 keys: plain, beyond ASCII, and longer than any buffer kept for them.
    index.Invalidate();
    const std::string longKey(100, 'x');
    const char* utf8[] = {"Ptm", "", "Gr\xC3\xBC\xC3\x9F", "\xE6\x97\xA5", longKey.c_str()};
    for (int i = 0; i < 5; ++i)
        index.PutUtf8(utf8[i], Target(i));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(index.Find(QString::fromUtf8(utf8[i])), Target(i)) << utf8[i];
    EXPECT_EQ(index.Find(QStringLiteral("Gr")), nullptr);

    // Removed slots are taken again, and never hide a key stored past them.
    index.Invalidate();
    for (int round = 0; round < 200; ++round) {
        const QString k = QStringLiteral("r%1").arg(round);
        index.Put(k, Target(round % 64));
        index.Put(QStringLiteral("keep%1").arg(round % 7), Target(7));
        if (round % 3 != 0)
            index.Remove(k);
    }
    for (int round = 0; round < 200; ++round)
        ASSERT_EQ(index.Find(QStringLiteral("r%1").arg(round)), round % 3 == 0 ? Target(round % 64) : nullptr)
            << round;
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(index.Find(QStringLiteral("keep%1").arg(k)), Target(7));
    EXPECT_EQ(index.Count(), 67 + 7);
}

// An index filled in its children's order says so only until a key is stored
// twice or removed, or the index is dropped; ForEach then meets the keys as stored.
TEST(ChildIndex, ListsInOrderOnlyWhileEachKeyWasStoredOnce)
{
    TChildIndex index;
    EXPECT_FALSE(index.ListsInOrder());
    const QStringList keys = {"n", "s", "Ptm", "A"};
    const auto fill = [&](bool inOrder) {
        index.Reset(0, inOrder);
        for (int i = 0; i < keys.size(); ++i)
            index.Put(keys[i], Target(i));
    };
    fill(false);
    EXPECT_FALSE(index.ListsInOrder());
    fill(true);
    EXPECT_TRUE(index.ListsInOrder());
    QStringList met;
    index.ForEach([&](QStringView key, void* binding) {
        EXPECT_EQ(binding, Target(int(met.size())));
        met << key.toString();
    });
    EXPECT_EQ(met, keys);

    const std::function<void()> breaks[] = {
        [&] { index.Put(QStringLiteral("s"), Target(9)); },
        [&] { index.Remove(QStringLiteral("Ptm")); },
        [&] { index.Invalidate(); },
        // A Put into a dropped index starts it afresh, without the owner's word.
        [&] {
            index.Invalidate();
            index.Put(QStringLiteral("n"), Target(0));
        },
    };
    for (size_t i = 0; i < std::size(breaks); ++i) {
        fill(true);
        index.Put(QStringLiteral("B"), Target(4)); // a new key appended keeps the order
        ASSERT_TRUE(index.ListsInOrder()) << i;
        breaks[i]();
        EXPECT_FALSE(index.ListsInOrder()) << i;
    }
}
