#include "LandmarkSetFixture.h"
#include "RecipeSteps.h"

#include <gtest/gtest.h>

namespace {

using enum TRecipeOp;

const TRecipeStep kSideCopy[] = {
    {"%U.c%l", Assign, "%U.s%l"},
    {"%U.g%l %U.h%l", Grow, "%U.o", 100},
};

} // namespace

// The kept ids are made per text and per rewrite: the same table run under
// another rewrite reaches other landmarks, and the same rewrite gets the same ids.
TEST(RecipeSteps, KeptIdsFollowTheirRewrite)
{
    static const char* const kIds = "a  b c";
    EXPECT_EQ(LiteralIds(kIds), QStringList({"a", "b", "c"}));
    EXPECT_EQ(&LiteralIds(kIds), &LiteralIds(kIds));
    EXPECT_EQ(PrefixedIds("lj_", kIds), QStringList({"lj_a", "lj_b", "lj_c"}));
    EXPECT_EQ(PrefixedIds("uj_", kIds), QStringList({"uj_a", "uj_b", "uj_c"}));
    EXPECT_EQ(LiteralId("n"), "n");
    EXPECT_TRUE(LiteralId(nullptr).isEmpty());

    static const char* const kId = "%U.x%l";
    struct Case {
        QString upper, side;
        const char* expected;
    };
    const Case cases[] = {{"UpperMain", "", "UpperMain.x"},
                          {"UpperMain", "l", "UpperMain.xl"},
                          {"UpperMain2", "", "UpperMain2.x"},
                          {"UpperMain2", "l", "UpperMain2.xl"}};
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected);
            // A rewrite text built anew each time, as the callers' are.
            const QString upper = c.upper + QString(), side = c.side + QString();
            EXPECT_EQ(RewrittenId(kId, {{"%U", upper}, {"%l", side}}), c.expected);
        }

    TSet s;
    for (const char* id : {"A.s", "A.sl", "B.s", "B.sl", "A.g", "A.h", "A.gl", "A.hl", "B.g", "B.h", "B.gl", "B.hl"})
        s.set->Points()->AddPoint(id)->SetXY(100, 0);
    s.set->Points()->AddPoint("A.o")->SetXY(0, 0);
    s.set->Points()->AddPoint("B.o")->SetXY(0, 0);
    s.set->Points()->GetPoint("B.sl")->SetXY(300, 0);
    s.set->Points()->GetPoint("B.gl")->SetXY(500, 0);
    for (int round = 0; round < 2; ++round)
        for (const char* upper : {"A", "B"})
            for (const char* side : {"", "l"})
                RunSteps(*s.set, kSideCopy, nullptr, {{"%U", QString(upper)}, {"%l", QString(side)}});
    EXPECT_EQ(s.Res("A.c")->GetX(), 100);
    EXPECT_EQ(s.Res("B.cl")->GetX(), 300);
    EXPECT_FALSE(s.set->GetCalculatedPoint("A.cl") == nullptr);
    // Two rounds of Grow by 1 mm from each group's origin.
    EXPECT_EQ(s.set->GetPoint("A.g")->GetX(), 300);
    EXPECT_EQ(s.set->GetPoint("B.gl")->GetX(), 700);
    EXPECT_EQ(s.set->GetPoint("B.hl")->GetX(), 300);
}
