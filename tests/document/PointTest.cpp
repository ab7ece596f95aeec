#include "KalvoErrors.h"
#include "Point.h"
#include "RootFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A document whose root is a landmark group.
struct Group : TRootDocument<IXMLPoints, TXMLPoints> {
    explicit Group(const char* xml = "<Points/>") : TRootDocument("Points", xml) {}
    QString text(const char* id, const char* coord) const
    {
        auto p = root->GetPoint(QString::fromUtf8(id));
        return p ? p->ChildText(QString::fromUtf8(coord)) : QStringLiteral("<none>");
    }
};

} // namespace

struct CoordinateCase {
    const char* text;
    double value;
    bool set;
};

class PointCoordinateRead : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(PointCoordinateRead, OnlyWholeDecimalNumbersCountAsSet)
{
    const auto& c = GetParam();
    Group g;
    auto p = g.root->AddPoint("n");
    p->ChildNode("X")->SetText(QString::fromUtf8(c.text));
    p->ChildNode("Y")->SetText("1");
    p->Update();
    EXPECT_DOUBLE_EQ(p->GetX(), c.value);
    EXPECT_EQ(p->GetExists(), c.set);
}

INSTANTIATE_TEST_SUITE_P(Texts, PointCoordinateRead,
                         ::testing::Values(CoordinateCase{"12", 12, true},
                                           CoordinateCase{"-25", -25, true},
                                           CoordinateCase{"  +7", 7, true},
                                           CoordinateCase{"0", 0, true},
                                           CoordinateCase{"", 0, false},
                                           CoordinateCase{"12.5", 0, false},
                                           CoordinateCase{"1e3", 0, false},
                                           CoordinateCase{"$1F", 0, false},
                                           CoordinateCase{"abc", 0, false},
                                           CoordinateCase{"007", 7, true},
                                           CoordinateCase{"-0", 0, true},
                                           CoordinateCase{"-", 0, false},
                                           CoordinateCase{"12 ", 12, true},
                                           CoordinateCase{"12a", 0, false},
                                           CoordinateCase{"-9223372036854775808", -9223372036854775808.0, true},
                                           CoordinateCase{"99999999999999999999", 0, false}));

TEST(Point, ExistsNeedsBothCoordinates)
{
    Group g("<Points><Point Id=\"n\"><X>12</X><Y></Y></Point></Points>");
    auto p = g.root->GetPoint("n");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->GetExists());
    EXPECT_EQ(p->GetX(), 12);
    EXPECT_EQ(p->GetY(), 0);
    EXPECT_FALSE(g.root->GetPointExists("n"));
    EXPECT_TRUE(g.root->GetHasPoint("n"));
    EXPECT_FALSE(g.root->GetHasPoint("m"));
}

struct WriteCase {
    double value;
    const char* written;
};

class PointCoordinateWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PointCoordinateWrite, WritesHalvesToEvenAndReadsUnroundedUntilUpdate)
{
    const auto& c = GetParam();
    Group g;
    auto p = g.root->AddPoint("n");
    p->SetX(c.value);
    EXPECT_EQ(p->ChildText("X"), QString::fromUtf8(c.written));
    EXPECT_DOUBLE_EQ(p->GetX(), c.value);
    p->Update();
    EXPECT_DOUBLE_EQ(p->GetX(), QString::fromUtf8(c.written).toDouble());
}

INSTANTIATE_TEST_SUITE_P(Values, PointCoordinateWrite,
                         ::testing::Values(WriteCase{12.6, "13"}, WriteCase{12.5, "12"},
                                           WriteCase{13.5, "14"}, WriteCase{-12.5, "-12"},
                                           WriteCase{-0.4, "0"}, WriteCase{2.5, "2"}));

TEST(Point, SetCreatesAMissingCoordinateElement)
{
    Group g("<Points><Point Id=\"n\"/></Points>");
    auto p = g.root->GetPoint("n");
    p->SetZ(4.2);
    EXPECT_EQ(p->ChildText("Z"), "4");
    EXPECT_FALSE(p->HasChildNode("X"));
}

TEST(Point, ValuesThatAreNotFiniteClearTheCoordinate)
{
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
        Group g("<Points><Point Id=\"n\"><X>5</X><Y>6</Y></Point></Points>");
        auto p = g.root->GetPoint("n");
        p->SetX(bad);
        EXPECT_EQ(p->ChildText("X"), "");
        EXPECT_EQ(p->GetX(), 0);
        EXPECT_FALSE(p->GetExists());
    }
}

TEST(Point, ClearEmptiesExistingCoordinatesAndKeepsTheElements)
{
    Group g("<Points><Point Id=\"n\"><X>5</X><Y>6</Y></Point></Points>");
    auto p = g.root->GetPoint("n");
    p->SetXY(1.4, 2.6);
    p->Clear();
    EXPECT_TRUE(p->HasChildNode("X"));
    EXPECT_TRUE(p->HasChildNode("Y"));
    EXPECT_FALSE(p->HasChildNode("Z"));
    EXPECT_EQ(p->ChildText("X"), "");
    EXPECT_FALSE(p->GetExists());
}

TEST(Point, AssignCopiesZOnlyWhenTheSourceHasOne)
{
    Group g("<Points><Point Id=\"a\"><X>1</X><Y></Y><Z>3</Z></Point>"
            "<Point Id=\"b\"><X>7</X><Y>8</Y></Point>"
            "<Point Id=\"c\"><X>9</X><Y>9</Y><Z>9</Z></Point></Points>");
    auto a = g.root->GetPoint("a");
    auto c = g.root->GetPoint("c");
    c->Assign(a);
    EXPECT_EQ(g.text("c", "X"), "1");
    EXPECT_EQ(g.text("c", "Y"), "0"); // an unset coordinate arrives as 0
    EXPECT_EQ(g.text("c", "Z"), "3");
    c->Assign(g.root->GetPoint("b"));
    EXPECT_EQ(g.text("c", "X"), "7");
    EXPECT_EQ(g.text("c", "Z"), "3");
    c->Assign(nullptr);
    EXPECT_EQ(g.text("c", "X"), "7");
}

struct ScaleCase {
    const char* text;
    double factor;
    const char* scaled;
};

class PointScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PointScale, ScalesTheTextRoundedHalvesToEven)
{
    const auto& c = GetParam();
    Group g;
    auto p = g.root->AddPoint("n");
    p->ChildNode("X")->SetText(QString::fromUtf8(c.text));
    p->ScalePoint(c.factor);
    EXPECT_EQ(p->ChildText("X"), QString::fromUtf8(c.scaled));
}

INSTANTIATE_TEST_SUITE_P(Texts, PointScale,
                         ::testing::Values(ScaleCase{"25", 0.5, "12"}, ScaleCase{"-25", 0.5, "-12"},
                                           ScaleCase{"12.5", 2, "25"}, ScaleCase{"3", 0.5, "2"},
                                           ScaleCase{"", 2, ""}));

TEST(Point, ScalingATextThatIsNotANumberRaises)
{
    Group g;
    auto p = g.root->AddPoint("n");
    p->ChildNode("X")->SetText("abc");
    EXPECT_THROW(p->ScalePoint(2), EConvertError);
}

TEST(Point, ScaleXYLeavesZ)
{
    Group g("<Points><Point Id=\"n\"><X>10</X><Y>10</Y><Z>10</Z></Point></Points>");
    g.root->GetPoint("n")->ScalePointXY(2, 3);
    EXPECT_EQ(g.text("n", "X"), "20");
    EXPECT_EQ(g.text("n", "Y"), "30");
    EXPECT_EQ(g.text("n", "Z"), "10");
}

// ---------------------------------------------------------------------------
// Groups

TEST(Points, LookupByIdWithTheLaterDuplicateWinning)
{
    Group g("<Points>\n  <Point Id=\"a\"><X>1</X><Y>1</Y></Point>\n"
            "  <Point Id=\"b\"><X>2</X><Y>2</Y></Point>\n"
            "  <Point Id=\"a\"><X>3</X><Y>3</Y></Point>\n</Points>");
    EXPECT_EQ(g.text("a", "X"), "3");
    EXPECT_EQ(g.text("b", "X"), "2");
    EXPECT_EQ(g.root->Count(), 2);
    QStringList keys = g.root->GetHashKeys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"a", "b"}));
    EXPECT_EQ(g.root->GetPoint("c"), nullptr);
}

TEST(Points, RepeatedLookupsReturnTheSameBindingWithItsCache)
{
    Group g;
    g.root->AddPoint("n")->SetX(12.6);
    EXPECT_EQ(g.root->GetPoint("n").get(), g.root->GetPoint("n").get());
    EXPECT_DOUBLE_EQ(g.root->GetPoint("n")->GetX(), 12.6);
    g.root->Update();
    EXPECT_DOUBLE_EQ(g.root->GetPoint("n")->GetX(), 13);
}

TEST(Points, AddPointReturnsTheExistingPointOnlyWhenItHasCoordinates)
{
    Group g;
    auto first = g.root->AddPoint("n");
    EXPECT_EQ(first->ChildCount(), 2);
    first->SetXY(1, 2);
    EXPECT_EQ(g.root->AddPoint("n").get(), first.get());
    EXPECT_EQ(g.root->ChildCount(), 1);

    first->Clear();
    auto second = g.root->AddPoint("n");
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(g.root->ChildCount(), 2);
    EXPECT_EQ(g.root->GetPoint("n").get(), second.get());
    EXPECT_EQ(g.root->IndexOf(first), 0);
}

TEST(Points, DottedIdCreatesThePhotoGroupFirst)
{
    Group g("<Points><Point Id=\"a\"><X>1</X><Y>1</Y></Point>"
            "<Point Id=\"b\"><X>2</X><Y>2</Y></Point></Points>");
    auto a = g.root->GetPoint("a");
    auto n = g.root->AddPoint("photo.n");
    auto photo = g.root->Child(0);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->NodeName(), "Points");
    EXPECT_EQ(photo->GetAttribute("Id"), "photo");
    EXPECT_EQ(g.root->GetPoint("a").get(), a.get());
    EXPECT_EQ(g.text("b", "X"), "2");
    EXPECT_EQ(g.root->GetPoint("photo.n").get(), n.get());
    EXPECT_EQ(g.root->Count(), 2); // nested landmarks are not in the parent's index

    // Another group is appended; a second landmark joins the existing group.
    g.root->AddPoint("other.m");
    EXPECT_EQ(g.root->Child(3)->GetAttribute("Id"), "other");
    g.root->AddPoint("photo.k");
    EXPECT_EQ(photo->ChildCount(), 2);
    EXPECT_EQ(g.root->ChildCount(), 4);
}

TEST(Points, DeepDottedIds)
{
    Group g;
    auto p = g.root->AddPoint("a.b.c");
    EXPECT_EQ(g.root->GetPoint("a.b.c").get(), p.get());
    EXPECT_EQ(p->ParentNode()->GetAttribute("Id"), "b");
    EXPECT_EQ(g.root->GetPoint("a.b"), nullptr);
    EXPECT_EQ(g.root->GetPoint("a.x.c"), nullptr);
}

TEST(Points, DottedLookupTakesTheLastGroupOfThatName)
{
    Group g("<Points><Points Id=\"g\"><Point Id=\"n\"><X>1</X><Y>1</Y></Point></Points>"
            "<Points Id=\"g\"><Point Id=\"n\"><X>2</X><Y>2</Y></Point></Points></Points>");
    EXPECT_EQ(g.text("g.n", "X"), "2");
}

TEST(Points, ALiteralDottedIdIsFoundBeforeTheNestedGroup)
{
    Group g("<Points><Points Id=\"photo\"><Point Id=\"n\"><X>1</X><Y>1</Y></Point></Points>"
            "<Point Id=\"photo.n\"><X>2</X><Y>2</Y></Point></Points>");
    EXPECT_EQ(g.text("photo.n", "X"), "2");
}

TEST(Points, DeleteDottedPointLeavesTheParentsPoints)
{
    Group g("<Points><Point Id=\"a\"><X>1</X><Y>1</Y></Point></Points>");
    g.root->AddPoint("photo.n")->SetXY(5, 5);
    g.root->AddPoint("photo.m");
    g.root->DeletePoint("photo.n");
    EXPECT_EQ(g.root->GetPoint("photo.n"), nullptr);
    EXPECT_TRUE(g.root->GetHasPoint("photo.m"));
    EXPECT_EQ(g.text("a", "X"), "1");
    EXPECT_EQ(g.root->Child(0)->ChildCount(), 1);
    g.root->DeletePoint("nothing");
    g.root->DeletePoint("nothing.n");
    EXPECT_EQ(g.root->ChildCount(), 2);
}

TEST(Points, DeletingTheLaterDuplicateUncoversTheEarlierOne)
{
    Group g("<Points><Point Id=\"a\"><X>1</X><Y>1</Y></Point>"
            "<Point Id=\"a\"><X>2</X><Y>2</Y></Point></Points>");
    g.root->DeletePoint("a");
    EXPECT_EQ(g.text("a", "X"), "1");
    g.root->DeletePoint("a");
    EXPECT_FALSE(g.root->GetHasPoint("a"));
    EXPECT_EQ(g.root->Count(), 0);
}

TEST(Points, TheIndexFollowsChangesMadeThroughTheLayer)
{
    Group g("<Points><Point Id=\"a\"><X>1</X><Y>1</Y></Point>"
            "<Point Id=\"b\"><X>2</X><Y>2</Y></Point>"
            "<Point Id=\"c\"><X>3</X><Y>3</Y></Point></Points>");
    EXPECT_EQ(g.text("c", "X"), "3");
    g.root->RemoveChildAt(0);
    EXPECT_FALSE(g.root->GetHasPoint("a"));
    EXPECT_EQ(g.text("c", "X"), "3");
    EXPECT_EQ(g.root->Count(), 2);

    g.root->Child(0)->SetAttribute("Id", "z");
    EXPECT_FALSE(g.root->GetHasPoint("b"));
    EXPECT_EQ(g.text("z", "X"), "2");

    g.root->MoveChild(1, 0);
    auto copy = g.root->AppendCopy(g.root->GetPoint("z"));
    copy->SetChildText("X", "9");
    EXPECT_EQ(g.text("z", "X"), "9");
}

TEST(Points, ClearAllPointsKeepsElementsAndReachesNestedGroups)
{
    Group g("<Points><Points Id=\"photo\"><Point Id=\"n\"><X>1</X><Y>1</Y></Point></Points>"
            "<Point Id=\"a\"><X>1</X><Y>1</Y><Z>1</Z></Point></Points>");
    g.root->ClearAllPoints();
    EXPECT_TRUE(g.root->GetHasPoint("a"));
    EXPECT_FALSE(g.root->GetPointExists("a"));
    EXPECT_EQ(g.text("a", "Z"), "");
    EXPECT_TRUE(g.root->GetHasPoint("photo.n"));
    EXPECT_FALSE(g.root->GetPointExists("photo.n"));
}

TEST(Points, DeleteAllPointsKeepsNestedGroupsEmptied)
{
    Group g("<Points><Points Id=\"photo\"><Point Id=\"n\"/><Points Id=\"deep\"><Point Id=\"d\"/></Points></Points>"
            "<Point Id=\"a\"/><Point Id=\"a\"/><Point/><Other/></Points>");
    g.root->DeleteAllPoints();
    EXPECT_EQ(g.root->ChildCount(), 2);
    EXPECT_EQ(g.root->Count(), 0);
    auto photo = g.root->Child(0);
    EXPECT_EQ(photo->ChildCount(), 1);
    EXPECT_EQ(photo->Child(0)->ChildCount(), 0);
    EXPECT_EQ(g.root->Child(1)->NodeName(), "Other");
}

TEST(Points, ScalePointsReachesNestedGroupsOnlyWhenIterative)
{
    const char* xml = "<Points><Point Id=\"a\"><X>25</X><Y>-25</Y></Point>"
                      "<Points Id=\"photo\"><Point Id=\"n\"><X>25</X><Y>25</Y></Point></Points></Points>";
    Group flat(xml);
    flat.root->ScalePoints(0.5, false);
    EXPECT_EQ(flat.text("a", "X"), "12");
    EXPECT_EQ(flat.text("a", "Y"), "-12");
    EXPECT_EQ(flat.text("photo.n", "X"), "25");

    Group deep(xml);
    deep.root->ScalePoints(0.5, true);
    EXPECT_EQ(deep.text("photo.n", "X"), "12");

    Group xy(xml);
    xy.root->ScalePointsXY(2, 3, true);
    EXPECT_EQ(xy.text("a", "Y"), "-75");
    EXPECT_EQ(xy.text("photo.n", "Y"), "75");
}

TEST(Points, UpdateDropsCachesInNestedGroups)
{
    Group g;
    auto n = g.root->AddPoint("photo.n");
    n->SetX(1.4);
    g.root->Update();
    EXPECT_EQ(n->GetX(), 1);
}

TEST(Points, Add3DPointAddsZOnce)
{
    Group g;
    auto p = g.root->Add3DPoint("j");
    EXPECT_EQ(p->ChildCount(), 3);
    p->SetXY(1, 2);
    p->SetZ(3);
    EXPECT_TRUE(g.root->GetPointExists3D("j"));
    EXPECT_EQ(g.root->Add3DPoint("j").get(), p.get());
    EXPECT_EQ(p->ChildCount(), 3);
    EXPECT_EQ(p->ChildText("Z"), "3");
}

TEST(Points, FirstAndNextSkipTextAndNestedGroups)
{
    Group g("<Points>\n  <Points Id=\"photo\"><Point Id=\"n\"/></Points>\n  <Point Id=\"a\"/>\n"
            "  <Point Id=\"b\"/>\n  <Points Id=\"x\"/>\n  <Point Id=\"c\"/>\n</Points>");
    QStringList ids;
    for (auto p = g.root->GetFirst(); p; p = g.root->GetNext(p))
        ids << p->GetId();
    EXPECT_EQ(ids, QStringList({"a", "b", "c"}));
    Group empty("<Points>\n  \n</Points>");
    EXPECT_EQ(empty.root->GetFirst(), nullptr);
    EXPECT_EQ(g.root->GetNext(nullptr), nullptr);
    EXPECT_EQ(g.root->GetNext(g.root->GetPoint("photo.n")), nullptr);
}

TEST(Points, RemovedGroupsAndPointsStaySafe)
{
    Group g;
    auto p = g.root->AddPoint("photo.n");
    auto photo = g.root->Child(0);
    g.root->RemoveChild(photo);
    EXPECT_FALSE(p->IsBound());
    EXPECT_EQ(p->GetX(), 0);
    EXPECT_EQ(g.root->GetPoint("photo.n"), nullptr);
    auto stale = std::dynamic_pointer_cast<IXMLPoints>(photo);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->GetPoint("n"), nullptr);
    EXPECT_EQ(stale->Count(), 0);
    g.doc.Clear();
    EXPECT_EQ(g.root->GetPoint("x"), nullptr);
}

TEST(Points, RehashAndCleanRebuildTheIndex)
{
    Group g("<Points><Point Id=\"a\"/></Points>");
    EXPECT_TRUE(g.root->GetHasPoint("a"));
    // A change made beneath the layer is seen after an explicit rebuild.
    g.doc.Raw().document_element().first_child().attribute("Id").set_value("b");
    g.root->Rehash();
    EXPECT_TRUE(g.root->GetHasPoint("b"));
    EXPECT_FALSE(g.root->GetHasPoint("a"));
    g.root->Clean();
    EXPECT_TRUE(g.root->GetHasPoint("b"));
}

// A landmark built whole for a copy is the landmark AddPoint and the setters build.
TEST(Points, AddMissingPointBuildsWhatAddPointAndTheSettersBuild)
{
    struct Case {
        const char* id;
        double x, y;
        bool withZ;
    };
    const Case cases[] = {{"n", 12.6, -3.5, false}, {"photo.n", 1, 2, true}, {"Upper.isi", 7, 8, true},
                          {"s", 0.5, 1.5, false}};
    Group built, made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const double z = 4.5;
        auto* p = dynamic_cast<TXMLPoints&>(*built.root).AddMissingPoint(c.id, c.x, c.y, c.withZ ? &z : nullptr);
        ASSERT_TRUE(p);
        auto q = made.root->AddPoint(c.id);
        q->SetXY(c.x, c.y);
        if (c.withZ)
            q->SetZ(z);
        EXPECT_EQ(built.root->GetPoint(c.id).get(), static_cast<IXMLPoint*>(p));
        EXPECT_DOUBLE_EQ(p->GetX(), c.x); // unrounded, as the setters cache it
        EXPECT_DOUBLE_EQ(p->GetY(), c.y);
        EXPECT_EQ(p->GetExists3D(), c.withZ);
    }
    EXPECT_EQ(built.root->XML(), made.root->XML());
    // A "photo" group goes first, as AddPoint puts it.
    EXPECT_EQ(built.root->Child(0)->GetAttribute("Id"), "photo");

    // What AddPoint and the setters decide otherwise is left to them.
    auto& group = dynamic_cast<TXMLPoints&>(*built.root);
    const QString before = built.root->XML();
    EXPECT_FALSE(group.AddMissingPoint("a.b.c", 1, 2, nullptr));
    EXPECT_FALSE(group.AddMissingPoint("big", 1e19, 2, nullptr));
    EXPECT_FALSE(group.AddMissingPoint("nan", 1, std::nan(""), nullptr));
    EXPECT_EQ(built.root->XML(), before);
}

// Writing the text that is there already leaves it and still caches the unrounded value.
TEST(Points, RewritingTheSameTextCachesTheNewValue)
{
    Group g;
    auto p = g.root->AddPoint("n");
    p->SetX(12);
    g.doc.SetModified(false);
    p->SetX(12.4);
    EXPECT_EQ(p->ChildText("X"), "12");
    EXPECT_DOUBLE_EQ(p->GetX(), 12.4);
    EXPECT_TRUE(g.doc.Modified());
    p->ChildNode("X")->SetText("30");
    p->SetX(29.6);
    EXPECT_EQ(p->ChildText("X"), "30");
    p->SetX(31);
    EXPECT_EQ(p->ChildText("X"), "31");
}

// Every change of a group's index moves its stamp and the stamps of the groups it is nested in.
TEST(Points, IndexChangesMoveTheStampsUpTheNesting)
{
    Group g;
    auto& top = dynamic_cast<TXMLPoints&>(*g.root);
    g.root->AddPoint("photo.n");
    auto nested = std::dynamic_pointer_cast<TXMLPoints>(g.root->Child(0));
    ASSERT_TRUE(nested);
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"added in the nested group", [&] { nested->AddPoint("m"); }},
        {"removed from the nested group", [&] { nested->DeletePoint("m"); }},
        {"renamed in the nested group", [&] { nested->GetPoint("n")->SetAttribute("Id", "k"); }},
        {"added on top", [&] { g.root->AddPoint("t"); }},
        {"index dropped", [&] { g.root->Clean(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const quint64 before = TXMLPoints::IndexClock();
        change();
        EXPECT_GT(top.Stamp(), before);
        EXPECT_LE(top.Stamp(), TXMLPoints::IndexClock());
    }
    // A coordinate written leaves the index, and so the stamps, alone.
    const quint64 stamp = top.Stamp();
    g.root->GetPoint("t")->SetXY(1, 2);
    g.root->GetPoint("photo.k")->Clear();
    EXPECT_EQ(top.Stamp(), stamp);
}

// A landmark keeps its coordinate elements at hand; whatever replaces them
// beneath it, the next read and write reach the element that stands there now.
TEST(Points, KeptCoordinateElementsFollowTheLandmarksChildren)
{
    struct Case {
        const char* what;
        std::function<void(IXMLPoint&)> change;
        const char* x; // the text of the first "X" after SetX(7)
    };
    const Case cases[] = {
        {"X removed and added again",
         [](IXMLPoint& p) {
             p.RemoveChild(p.ChildNode("X"));
             p.AddChild("X")->SetText("5");
         },
         "7"},
        {"another X put in front", [](IXMLPoint& p) { p.InsertChild("X", 0)->SetText("5"); }, "7"},
        {"all children removed", [](IXMLPoint& p) { p.RemoveAllChildren(); }, "7"},
        {"X removed by its place", [](IXMLPoint& p) { p.RemoveChildAt(0); }, "7"},
        {"X copied in front", [](IXMLPoint& p) { p.InsertCopy(p.ChildNode("Y"), 0); }, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group g;
        auto p = g.root->AddPoint("n");
        p->SetXY(1, 2);
        p->Update();
        EXPECT_EQ(p->GetX(), 1);
        c.change(*p);
        p->Update();
        p->SetX(7);
        EXPECT_EQ(p->ChildText("X"), c.x);
        p->Update();
        EXPECT_EQ(p->GetX(), 7);
        EXPECT_EQ(p->GetY(), QString(p->ChildText("Y")).toDouble());
    }
    // A landmark that left its document reads nothing and refuses writes.
    Group g;
    auto p = g.root->AddPoint("n");
    p->SetXY(1, 2);
    g.root->RemoveChild(p);
    p->Update();
    EXPECT_FALSE(p->GetExists());
    EXPECT_THROW(p->SetX(3), EXMLError);
}
