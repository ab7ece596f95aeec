#include "KalvoErrors.h"
#include "Point.h"
#include "RootFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// A landmark group loaded beside the layer's document as the layer loads it,
// comments kept, for comparing with what the layer writes.
struct Expected {
    pugi::xml_document doc;
    explicit Expected(const std::string& xml) { loaded = doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_comments); }
    bool loaded = false;
    pugi::xml_node point() const { return doc.first_child().first_child(); }
    // The group's text as the layer's XML() prints it.
    std::string text() const
    {
        std::ostringstream s;
        doc.first_child().print(s, "  ", pugi::format_indent, pugi::encoding_utf8);
        return s.str();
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

// A number read back is written again as the writer writes it, whatever text
// it was read from: only a text the writer would have made is left as it stands.
TEST(Point, ANumberReadIsWrittenBackInTheWritersText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"}, {"-25", "-25"}, {"0", "0"},    {"007", "7"},   {"-0", "0"},
        {"-07", "-7"}, {"  +7", "7"}, {"12 ", "12"}, {"00", "0"},    {"5000000000", "5000000000"},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text);
        Group g;
        auto p = g.root->AddPoint("n");
        p->ChildNode("X")->SetText(QString::fromUtf8(text));
        p->Update();
        const double x = p->GetX();
        p->SetX(x);
        EXPECT_EQ(p->ChildText("X"), QString::fromUtf8(written));
        // What was read stands; a text changed since is written over.
        p->Update();
        p->GetX();
        p->ChildNode("X")->SetText(QString::fromUtf8(text));
        p->SetX(x);
        EXPECT_EQ(p->ChildText("X"), QString::fromUtf8(written));
        p->SetX(x + 1);
        EXPECT_EQ(p->ChildText("X"), QString::number(qint64(x) + 1));
    }
}

// Whole numbers are written as QString::number writes them, at every length and sign.
TEST(Point, WholeNumbersOfEveryLengthAreWrittenInFull)
{
    Group g;
    auto& group = dynamic_cast<TXMLPoints&>(*g.root);
    auto p = g.root->AddPoint("n");
    for (int digits = 1; digits <= 19; ++digits) {
        qint64 ten = 1;
        for (int i = 1; i < digits; ++i)
            ten *= 10;
        for (qint64 v : {ten - 1, ten, ten + 1, 2 * ten})
            for (qint64 sign : {1, -1}) {
                const double w = double(sign * v);
                if (std::fabs(w) >= 9.0e18)
                    continue;
                const QString text = QString::number(qint64(w));
                p->SetX(w);
                ASSERT_EQ(p->ChildText("X"), text);
                const TXMLPoint* made = group.AddMissingPoint("m" + text, w, 0, nullptr);
                ASSERT_TRUE(made);
                ASSERT_EQ(made->ChildText("X"), text);
            }
    }
}

// A landmark finds each coordinate in the first child of its name, however an
// older or edited document orders and mixes its children, and writes it there.
TEST(Point, CoordinatesAreTheFirstChildrenOfTheirNames)
{
    const char* layouts[] = {
        "<X>1</X><Y>2</Y>",
        "<Z>3</Z><Y>2</Y><X>1</X>",
        "<X>1</X><X>9</X><Y>2</Y><Y>8</Y>",
        "<!--c--><Y>2</Y><XY>8</XY><X>1</X>",
        "<Y>2</Y>",
        "<x>4</x><W>5</W><_>6</_><X>1</X><Y>2</Y>",
        "text<X>1</X>more<Z>3</Z>",
        "<Z/><Z>4</Z>",
        "",
    };
    for (const char* inner : layouts) {
        SCOPED_TRACE(inner);
        const std::string xml = std::string("<Points><Point Id=\"n\">") + inner + "</Point></Points>";
        Group g(xml.c_str());
        const Expected expected(xml);
        ASSERT_TRUE(expected.loaded);
        pugi::xml_node e = expected.point();
        auto p = g.root->GetPoint("n");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetY(), e.child("Y").text().as_llong());
        EXPECT_EQ(p->GetZ(), e.child("Z").text().as_llong());
        EXPECT_EQ(p->GetX(), e.child("X").text().as_llong());
        p->SetXY(15, 16);
        p->SetZ(17);
        for (const auto& [name, text] : {std::pair{"X", "15"}, {"Y", "16"}, {"Z", "17"}})
            (e.child(name) ? e.child(name) : e.append_child(name)).text().set(text);
        EXPECT_EQ(g.root->XML().toStdString(), expected.text());
    }
}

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

// A landmark that AddPoint makes reads and writes the very elements it was made
// with, also when a text is written beneath it, and is found by a rebuilt index.
TEST(Points, ANewLandmarkUsesTheElementsItWasMadeWith)
{
    Group g;
    auto& group = dynamic_cast<TXMLPoints&>(*g.root);
    const quint64 before = TXMLPoints::IndexClock();
    auto p = g.root->AddPoint("n");
    EXPECT_GT(group.Stamp(), before);
    EXPECT_EQ(p->GetId(), "n");
    EXPECT_EQ(p->AttributeNames(), QStringList{"Id"});
    EXPECT_FALSE(p->GetExists());
    p->ChildNode("X")->SetText("5");
    p->ChildNode("Y")->SetText("6");
    p->Update();
    EXPECT_EQ(p->GetX(), 5);
    EXPECT_EQ(p->GetY(), 6);
    p->SetXY(7, 8);
    ASSERT_EQ(p->ChildCount(), 2);
    EXPECT_EQ(p->Child(0)->NodeName(), "X");
    EXPECT_EQ(p->ChildText("X"), "7");
    EXPECT_EQ(p->ChildText("Y"), "8");
    g.root->Clean();
    EXPECT_EQ(g.root->GetPoint("n").get(), p.get());
    EXPECT_EQ(g.root->AddPoint("n").get(), p.get());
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

// A group that nests none answers a dotted id at once; the nested group made
// afterwards, through the layer or by the index's rebuild, is found.
TEST(Points, ADottedIdMissedBeforeItsGroupIsFoundOnceTheGroupIsThere)
{
    Group g("<Points><Point Id=\"n\"><X>1</X><Y>1</Y></Point></Points>");
    auto& group = dynamic_cast<TXMLPoints&>(*g.root);
    EXPECT_FALSE(group.FindPoint(u"u.v"));
    auto made = g.root->AddPoint("u.v");
    EXPECT_EQ(group.FindPoint(u"u.v"), static_cast<IXMLPoint*>(made.get()));
    EXPECT_FALSE(group.FindPoint(u"w.v"));
    g.root->AddChild("Points")->SetAttribute("Id", "w");
    g.root->Child(2)->AddChild("Point")->SetAttribute("Id", "v");
    ASSERT_TRUE(group.FindPoint(u"w.v"));
    EXPECT_EQ(group.FindPoint(u"w.v")->GetId(), "v");
    EXPECT_EQ(group.FindPoint(u"n")->GetX(), 1);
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

// ---- rewriting a group in place ---------------------------------------------

namespace {

// One landmark as a copy of a whole set writes it: its id (dotted for a nested
// group) and coordinates, Z only when given.
struct TCopied {
    const char* id;
    double x, y;
    bool withZ = false;
    double z = 0;
};
using TCopies = std::vector<TCopied>;

TXMLPoints& Of(const Group& g) { return dynamic_cast<TXMLPoints&>(*g.root); }

// Writes the copies as a pass that builds the group whole writes them: each one
// the group does not hold yet, new or (while rewriting) taken back.
void Write(TXMLPoints& group, const TCopies& copies)
{
    for (const TCopied& c : copies) {
        const QString id = QString::fromUtf8(c.id);
        ASSERT_FALSE(group.FindPoint(id)) << c.id;
        ASSERT_TRUE(group.RewritePoint(id, c.x, c.y, c.withZ ? &c.z : nullptr)) << c.id;
    }
}

// The group a pass writing copies into an empty group builds.
QString Fresh(const TCopies& copies)
{
    Group fresh;
    Write(Of(fresh), copies);
    return fresh.root->XML();
}

// The landmarks of the group by id, held so that none is freed while compared.
std::map<QString, IXMLPointPtr> Landmarks(const Group& g, const TCopies& copies)
{
    std::map<QString, IXMLPointPtr> out;
    for (const TCopied& c : copies)
        if (IXMLPointPtr p = g.root->GetPoint(QString::fromUtf8(c.id)))
            out[QString::fromUtf8(c.id)] = p;
    return out;
}

} // namespace

// A pass that writes the same landmarks again keeps every element with its binding
// and leaves the index stamp alone, so that what was found before stays right.
TEST(PointsRewrite, TheSameLandmarksKeepTheirBindingsAndTheStamp)
{
    const TCopies before = {{"n", 1, 2}, {"s", 3, 4}, {"photo.a", 5, 6}, {"Upper.isi", 7, 8, true, 9}};
    const TCopies after = {{"n", 11.4, 2}, {"s", 3, 4}, {"photo.a", 5, -6}, {"Upper.isi", 7, 8, true, 19}};
    Group g;
    Write(Of(g), before);
    const auto kept = Landmarks(g, before);
    const quint64 stamp = Of(g).Stamp();

    Of(g).BeginRewrite();
    EXPECT_TRUE(Of(g).Rewriting());
    // What the pass has not written yet is not there for the index lookups.
    EXPECT_EQ(g.root->Count(), 0);
    EXPECT_FALSE(g.root->GetPoint("photo.a"));
    Write(Of(g), {after[0]});
    EXPECT_EQ(g.root->GetPoint("n"), kept.at("n"));
    EXPECT_FALSE(g.root->GetPoint("s"));
    Write(Of(g), TCopies(after.begin() + 1, after.end()));
    TXMLPoints::EndRewrites();

    EXPECT_FALSE(Of(g).Rewriting());
    EXPECT_EQ(g.root->XML(), Fresh(after));
    EXPECT_EQ(Landmarks(g, after), kept);
    EXPECT_EQ(Of(g).Stamp(), stamp);
    // The cache holds what the pass wrote, unrounded, as for a new landmark.
    EXPECT_DOUBLE_EQ(kept.at("n")->GetX(), 11.4);
    EXPECT_DOUBLE_EQ(kept.at("Upper.isi")->GetZ(), 19);
}

// Whatever the group held, it ends as the pass would build it in an empty group; the
// landmarks it takes back are those still in order within a few places.
TEST(PointsRewrite, TheGroupEndsAsAFreshPassBuildsIt)
{
    struct Case {
        const char* what;
        TCopies before;   // the pass before, or
        const char* xml;  // the group as loaded
        TCopies after;
        int taken;        // landmarks of after that keep their element
    };
    const Case cases[] = {
        {"a landmark dropped", {{"n", 1, 2}, {"s", 3, 4}, {"a", 5, 6}, {"b", 7, 8}}, nullptr,
         {{"n", 1, 2}, {"a", 5, 6}, {"b", 7, 8}}, 3},
        {"a landmark added", {{"n", 1, 2}, {"a", 5, 6}, {"b", 7, 8}}, nullptr,
         {{"n", 1, 2}, {"s", 3, 4}, {"a", 5, 6}, {"b", 7, 8}}, 3},
        {"two landmarks swapped", {{"n", 1, 2}, {"s", 3, 4}, {"a", 5, 6}}, nullptr,
         {{"s", 3, 4}, {"n", 1, 2}, {"a", 5, 6}}, 2},
        {"Z gained and lost", {{"n", 1, 2, true, 3}, {"s", 3, 4}}, nullptr, {{"n", 1, 2}, {"s", 3, 4, true, 5}}, 2},
        {"the photo group dropped", {{"n", 1, 2}, {"photo.a", 5, 6}}, nullptr, {{"n", 1, 2}}, 1},
        {"the photo group added", {{"n", 1, 2}}, nullptr, {{"n", 1, 2}, {"photo.a", 5, 6}}, 1},
        {"nested groups swapped", {{"Upper.a", 1, 2, true, 0}, {"Lower.b", 3, 4, true, 0}}, nullptr,
         {{"Lower.b", 3, 4, true, 0}, {"Upper.a", 1, 2, true, 0}}, 1},
        {"everything out of reach", {{"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}, {"d", 1, 1}, {"e", 1, 1}, {"f", 1, 1},
                                     {"g", 1, 1}, {"h", 1, 1}, {"i", 1, 1}, {"j", 1, 1}}, nullptr,
         {{"j", 1, 1}, {"a", 1, 1}}, 1},
        {"more in the elements than a pass writes", {},
         "<Points>text<Point Id=\"n\" Kind=\"x\"><X>1</X><Y>2</Y></Point><Point Id=\"s\"><X>1</X><Y>2</Y><Note/></Point>"
         "<Point Id=\"a\"><X a=\"1\">1</X><Y>2</Y></Point><Point Id=\"b\"><X>1<!--c--></X><Y>2</Y></Point>"
         "<Point Id=\"c\"><Y>2</Y><X>1</X></Point><Points Id=\"photo\" Kind=\"x\"/><Point Id=\"d\"><X>1</X><Y>2</Y></Point></Points>",
         {{"n", 1, 2}, {"s", 1, 2}, {"a", 1, 2}, {"b", 1, 2}, {"c", 1, 2}, {"photo.e", 1, 2}, {"d", 1, 2}}, 1},
        {"duplicates and texts as loaded", {},
         "<Points><Point Id=\"n\"><X>1</X><Y>2</Y></Point><Point Id=\"n\"><X>3</X><Y>4</Y></Point>"
         "<Point Id=\"s\"><X>0012</X><Y></Y></Point></Points>",
         {{"n", 5, 6}, {"s", 12, 7}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group g(c.xml ? c.xml : "<Points/>");
        Write(Of(g), c.before);
        // Every element bound and held, so that an address never comes back for another.
        std::vector<IXMLPointPtr> held;
        std::function<void(const IXMLNodePtr&)> hold = [&](const IXMLNodePtr& n) {
            for (const IXMLNodePtr& child : n->ChildNodes()) {
                if (auto p = std::dynamic_pointer_cast<IXMLPoint>(child))
                    held.push_back(p);
                hold(child);
            }
        };
        hold(g.root);
        {
            const TXMLPoints::TRewritePass pass;
            Of(g).BeginRewrite();
            Write(Of(g), c.after);
        }
        EXPECT_EQ(g.root->XML(), Fresh(c.after));
        std::set<IXMLPoint*> now;
        for (const auto& [id, p] : Landmarks(g, c.after))
            now.insert(p.get());
        int taken = 0;
        // What was not taken back left the document with its binding.
        for (const IXMLPointPtr& p : held) {
            taken += now.count(p.get());
            EXPECT_EQ(p->IsBound(), now.count(p.get()) == 1);
        }
        EXPECT_EQ(taken, c.taken);
    }
}

// While the pass runs, the index lookups, even after a rebuild, find only what it wrote.
TEST(PointsRewrite, LookupsFindOnlyWhatThePassWrote)
{
    Group g;
    Write(Of(g), {{"photo.a", 5, 6}, {"n", 1, 2}, {"Upper.isi", 7, 8, true, 9}, {"s", 3, 4}});
    Of(g).BeginRewrite();
    Write(Of(g), {{"n", 1, 2}, {"Upper.isi", 7, 8, true, 9}});
    for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
        SCOPED_TRACE(rebuilt);
        EXPECT_TRUE(g.root->GetPoint("n"));
        EXPECT_TRUE(g.root->GetPoint("Upper.isi"));
        EXPECT_FALSE(g.root->GetPoint("s"));
        EXPECT_FALSE(g.root->GetPoint("photo.a"));
        EXPECT_EQ(g.root->GetHashKeys(), QStringList({"n"}));
        EXPECT_EQ(g.root->Count(), 1);
        g.root->Rehash();
    }
    TXMLPoints::EndRewrites();
    EXPECT_EQ(g.root->XML(), Fresh({{"n", 1, 2}, {"Upper.isi", 7, 8, true, 9}}));
}

// Writing the number a coordinate was last written with leaves the text alone
// only while nothing else has written it: every other way a text changes makes
// the next write of the same number put it back.
TEST(Points, TheSameNumberIsWrittenAgainAfterTheTextChangedOtherwise)
{
    struct Case {
        const char* what;
        std::function<void(IXMLPoint&)> change;
    };
    const Case cases[] = {
        {"text of the element's binding", [](IXMLPoint& p) { p.ChildNode("X")->SetText("900"); }},
        {"child text of the landmark", [](IXMLPoint& p) { p.SetChildText("X", "900"); }},
        {"beneath the layer, then Update",
         [](IXMLPoint& p) {
             p.Node().child("X").text().set("900");
             p.Update();
         }},
        {"element replaced",
         [](IXMLPoint& p) {
             p.RemoveChild(p.ChildNode("X"));
             p.InsertChild("X", 0)->SetText("900");
         }},
        {"cleared", [](IXMLPoint& p) { p.Clear(); }},
        {"scaled", [](IXMLPoint& p) { p.ScalePoint(3); }},
        {"not a number", [](IXMLPoint& p) { p.SetX(std::nan("")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group g;
        auto p = g.root->AddPoint("n");
        p->SetXY(7, 8);
        p->SetXY(7, 8);
        c.change(*p);
        p->SetXY(7, 8);
        EXPECT_EQ(p->ChildText("X"), "7");
        EXPECT_EQ(p->ChildText("Y"), "8");
        EXPECT_EQ(g.root->XML(), Fresh({{"n", 7, 8}}));
    }
    // Numbers beyond 32 bits are written and compared as texts.
    Group g;
    auto p = g.root->AddPoint("n");
    for (double x : {5e9, 5e9, -5e9, 7.0, -0.2, 0.0})
        p->SetXY(x, 1);
    EXPECT_EQ(p->ChildText("X"), "0");
    p->SetXY(5e9, 1);
    p->SetXY(5e9, 1);
    EXPECT_EQ(p->ChildText("X"), "5000000000");
}

// A text written beneath a landmark before the pass is written over with the
// pass's value, whatever the landmark's cache still says.
TEST(PointsRewrite, TextsWrittenBeneathAreWrittenOver)
{
    Group g;
    Write(Of(g), {{"n", 12, 2, true, 3}});
    const IXMLPointPtr n = g.root->GetPoint("n");
    EXPECT_EQ(n->GetX(), 12);
    n->ChildNode("X")->SetText("900");
    n->ChildNode("Z")->SetText("");
    Of(g).BeginRewrite();
    Write(Of(g), {{"n", 12, 2, true, 3}});
    TXMLPoints::EndRewrites();
    EXPECT_EQ(g.root->GetPoint("n"), n);
    EXPECT_EQ(n->ChildText("X"), "12");
    EXPECT_EQ(n->ChildText("Z"), "3");
    EXPECT_EQ(g.root->XML(), Fresh({{"n", 12, 2, true, 3}}));
}

// A rewrite ends with the pass at the latest, and never outlives the group.
TEST(PointsRewrite, EndsWithThePassAndWithTheGroup)
{
    Group g;
    Write(Of(g), {{"n", 1, 2}, {"s", 3, 4}});
    EXPECT_FALSE(TXMLPoints::TRewritePass::Active());
    {
        const TXMLPoints::TRewritePass pass;
        EXPECT_TRUE(TXMLPoints::TRewritePass::Active());
        Of(g).BeginRewrite();
        EXPECT_THROW(Of(g).BeginRewrite(), EXMLError);
        Write(Of(g), {{"s", 3, 4}});
    }
    EXPECT_FALSE(TXMLPoints::TRewritePass::Active());
    EXPECT_FALSE(Of(g).Rewriting());
    EXPECT_EQ(g.root->XML(), Fresh({{"s", 3, 4}}));
    // Not being rewritten, the group is written as AddMissingPoint writes.
    Write(Of(g), {{"n", 1, 2}});
    EXPECT_EQ(g.root->XML(), Fresh({{"s", 3, 4}, {"n", 1, 2}}));

    Group nested;
    Write(Of(nested), {{"Upper.a", 1, 2}, {"Upper.b", 3, 4}});
    Of(nested).BeginRewrite();
    Write(Of(nested), {{"Upper.b", 3, 4}});
    const auto upper = std::dynamic_pointer_cast<TXMLPoints>(nested.root->Child(0));
    ASSERT_TRUE(upper && upper->Rewriting());
    nested.root->RemoveChild(upper);
    EXPECT_FALSE(upper->Rewriting());
    TXMLPoints::EndRewrites();
    EXPECT_EQ(nested.root->XML(), Group().root->XML());
}

// A rewrite finds what the rewrite before wrote by the bindings that one left. The
// group may have been edited in between, its landmarks freed with nobody holding
// them: it still ends as a fresh pass builds it, taking back only what stands in order.
TEST(PointsRewrite, ASecondRewriteFindsWhatTheFirstLeftWhateverHappenedBetween)
{
    const TCopies copies = {{"n", 1, 2},           {"s", 3, 4},       {"a", 5, 6},
                            {"b", 7, 8, true, 1},  {"photo.p", 1, 1}, {"Upper.u", 2, 2, true, 0}};
    const auto moved = [](const Group& g, const char* id, int to) {
        g.root->MoveChild(g.root->IndexOf(g.root->GetPoint(id)), to);
    };
    struct Case {
        const char* what;
        std::function<void(const Group&)> edit;
        int taken; // direct landmarks of copies that keep their element and binding
    };
    const Case cases[] = {
        {"nothing", [](const Group&) {}, 4},
        {"a landmark removed", [](const Group& g) { g.root->DeletePoint("s"); }, 3},
        {"a landmark removed and made again, last",
         [](const Group& g) {
             g.root->DeletePoint("s");
             g.root->AddPoint("s")->SetXY(3, 4);
         },
         1},
        {"a landmark renamed", [](const Group& g) { g.root->GetPoint("s")->SetAttribute("Id", "t"); }, 3},
        {"two landmarks swapped", [&](const Group& g) { moved(g, "a", 1); }, 3},
        {"a landmark's Z removed",
         [](const Group& g) { g.root->GetPoint("b")->RemoveChild(g.root->GetPoint("b")->ChildNode("Z")); }, 4},
        {"every landmark removed and the group built again",
         [](const Group& g) {
             g.root->DeleteAllPoints();
             for (const char* id : {"n", "s", "a", "b"})
                 g.root->AddPoint(id)->SetXY(1, 1);
         },
         0},
        {"the nested groups removed", [](const Group& g) { g.root->RemoveAllChildren(); }, 0},
    };
    for (const bool watched : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (watched ? ", watched" : ""));
            Group g;
            Write(Of(g), copies);
            for (int pass = 0; pass < 2; ++pass) {
                Of(g).BeginRewrite();
                Write(Of(g), copies);
                TXMLPoints::EndRewrites();
            }
            // Watched through weak handles only, so that nothing the edit removes is
            // kept alive by the test; unwatched, nothing outside holds a landmark.
            std::vector<std::weak_ptr<IXMLPoint>> before;
            if (watched)
                for (const TCopied& copy : copies)
                    before.push_back(g.root->GetPoint(QString::fromUtf8(copy.id)));
            c.edit(g);
            Of(g).BeginRewrite();
            Write(Of(g), copies);
            TXMLPoints::EndRewrites();
            EXPECT_EQ(g.root->XML(), Fresh(copies));
            if (!watched)
                continue;
            int taken = 0;
            for (size_t i = 0; i < before.size(); ++i)
                if (const IXMLPointPtr p = before[i].lock(); p && p->IsBound() && !std::strchr(copies[i].id, '.')) {
                    EXPECT_EQ(g.root->GetPoint(QString::fromUtf8(copies[i].id)), p) << copies[i].id;
                    ++taken;
                }
            EXPECT_EQ(taken, c.taken);
        }
    }
}

// A run of landmarks made in one go is what AddMissingPoint one after another
// makes: the same elements and texts, cached values, index entries and stamps.
TEST(Points, PointRunsBuildWhatAddMissingPointBuilds)
{
    struct Case {
        QString id;
        double x, y;
        bool withZ;
        bool made;
    };
    const Case cases[] = {
        {"n", 12.6, -3.5, false, true},
        {"Upper.isi", 7, 8, true, true},
        {"Upper.ms", -7.5, 8.5, true, true},
        // From one nested group straight into another and back.
        {"Lower.mi", 2, 3, true, true},
        {"Upper.isl", 4, 5, true, true},
        {"s", 0.5, 1.5, false, true},
        {"photo.n", 1, 2, false, true},
        {"a&b<c\"d>", 3, 4, false, true},
        {QString::fromUtf8("m\xc3\xbc\tx"), 5, 6, false, true},
        {QString::fromUtf8("nul\0cut", 7), 9, 9, false, true},
        {"a.b.c", 1, 2, false, false},
        {"big", 1e19, 2, false, false},
        {"nan", 1, std::nan(""), false, false},
        {"Upper.big", 1, 2, true, false},
        {"", -1e6, 123456789, false, true},
        {"Lower.ii", 4, 5, true, true},
        {"t", -0.5, 2.5, false, true},
    };
    for (const bool batched : {true, false}) {
        SCOPED_TRACE(batched);
        Group built("<Points><Point Id=\"old\"><X>1</X><Y>2</Y></Point></Points>");
        Group made("<Points><Point Id=\"old\"><X>1</X><Y>2</Y></Point></Points>");
        auto& group = dynamic_cast<TXMLPoints&>(*built.root);
        const quint64 stamp = group.Stamp();
        {
            TXMLPoints::TPointRun run(group, batched);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.id.toStdString());
                const double z = c.id == "Upper.big" ? 1e19 : 4.5;
                EXPECT_EQ(run.Add(c.id, c.x, c.y, c.withZ ? &z : nullptr), c.made);
                EXPECT_EQ(dynamic_cast<TXMLPoints&>(*made.root).AddMissingPoint(c.id, c.x, c.y, c.withZ ? &z : nullptr) !=
                              nullptr,
                          c.made);
                // What stood before the run is there all along.
                EXPECT_TRUE(group.FindPoint(u"old"));
            }
            run.Flush();
        }
        EXPECT_EQ(built.root->XML(), made.root->XML());
        EXPECT_EQ(built.doc.SaveToXML(), made.doc.SaveToXML());
        EXPECT_GT(group.Stamp(), stamp);
        EXPECT_EQ(built.root->Count(), made.root->Count());
        EXPECT_EQ(built.root->GetHashKeys(), made.root->GetHashKeys());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id.toStdString());
            TXMLPoint* p = group.FindPoint(c.id);
            TXMLPoint* q = dynamic_cast<TXMLPoints&>(*made.root).FindPoint(c.id);
            ASSERT_EQ(p != nullptr, q != nullptr);
            if (!p)
                continue;
            EXPECT_EQ(built.root->GetPoint(c.id).get(), static_cast<IXMLPoint*>(p));
            // Unrounded, as the setters cache them.
            EXPECT_DOUBLE_EQ(p->GetX(), q->GetX());
            EXPECT_DOUBLE_EQ(p->GetY(), q->GetY());
            EXPECT_EQ(p->GetExists3D(), q->GetExists3D());
            EXPECT_DOUBLE_EQ(p->GetZ(), q->GetZ());
        }
    }
}

// The texts of landmarks made in a run are the landmarks' own: written through
// the layer or beneath the caches, they read back as written.
TEST(Points, PointRunTextsReadBackAsWritten)
{
    Group g, h;
    {
        TXMLPoints::TPointRun run(dynamic_cast<TXMLPoints&>(*g.root), true);
        ASSERT_TRUE(run.Add(u"a", 12.4, 7, nullptr));
        ASSERT_TRUE(run.Add(u"b", 3, 4, nullptr));
    }
    h.root->AddPoint("a")->SetXY(12.4, 7);
    h.root->AddPoint("b")->SetXY(3, 4);
    for (Group* each : {&g, &h}) {
        auto a = each->root->GetPoint("a");
        ASSERT_TRUE(a);
        EXPECT_DOUBLE_EQ(a->GetX(), 12.4);
        // Each coordinate's own number again leaves its text, the other's is written.
        each->root->GetPoint("b")->SetXY(3, 3);
        EXPECT_EQ(each->text("b", "Y"), "3");
        each->root->GetPoint("b")->SetXY(3, 4);
        EXPECT_EQ(each->text("b", "X"), "3");
        EXPECT_EQ(each->text("b", "Y"), "4");
        // Shorter and longer than the text the run wrote.
        a->SetX(5);
        EXPECT_EQ(each->text("a", "X"), "5");
        a->SetY(123456789);
        EXPECT_EQ(each->text("a", "Y"), "123456789");
        EXPECT_EQ(each->text("b", "X"), "3");
        // Written beneath the landmark, the text is read again once asked to, and the
        // same number written again is written.
        a->ChildNode("X")->SetText("-40");
        a->Update();
        EXPECT_DOUBLE_EQ(a->GetX(), -40);
        a->ChildNode("X")->SetText("-41");
        a->SetX(-40);
        EXPECT_EQ(each->text("a", "X"), "-40");
        each->root->GetPoint("b")->Clear();
        EXPECT_FALSE(each->root->GetPointExists("b"));
    }
    EXPECT_EQ(g.doc.SaveToXML(), h.doc.SaveToXML());
}

// A coordinate is written where the element's text is, whatever else the element
// holds: as pugixml's own text setter writes it.
TEST(Points, CoordinatesAreWrittenWhereTheTextIs)
{
    const char* elements[] = {"<X/>",           "<X>12</X>",           "<X>5</X>",
                              "<X><!--c-->12</X>", "<X><!--c--></X>",  "<X><![CDATA[12]]></X>",
                              "<X><Y/>12</X>",  "<X>12<!--c--></X>"};
    for (const char* x : elements) {
        SCOPED_TRACE(x);
        const std::string xml = std::string("<Points><Point Id=\"n\">") + x + "<Y>1</Y></Point></Points>";
        Group g(xml.c_str());
        const Expected expected(xml);
        ASSERT_TRUE(expected.loaded);
        expected.point().first_child().text().set("5");
        g.root->GetPoint("n")->SetX(5);
        EXPECT_EQ(g.root->XML().toStdString(), expected.text());
    }
}

// The index lists a group's landmarks in element order only while it knows them
// to be so: after a walk and appends, not with two landmarks of one Id, a landmark
// inserted before others, or during and after a rewrite.
TEST(Points, IndexListsPointsOnlyInElementOrder)
{
    const auto listed = [](const TXMLPoints& g) {
        QStringList ids;
        g.ForEachIndexedPoint([&](QStringView id, const TXMLPoint* p) {
            EXPECT_EQ(p->GetAttribute("Id"), id.toString());
            ids << id.toString();
        });
        return ids;
    };
    Group g(R"(<Points><Point Id="s"><X>1</X><Y>2</Y></Point><Points Id="photo"/>)"
            R"(<Point Id="n"><X>3</X><Y>4</Y></Point></Points>)");
    auto& points = dynamic_cast<TXMLPoints&>(*g.root);
    ASSERT_TRUE(points.IndexListsPoints());
    EXPECT_EQ(listed(points), QStringList({"s", "n"}));
    ASSERT_TRUE(points.AddMissingPoint("A", 5, 6, nullptr));
    points.AddPoint("B");
    ASSERT_TRUE(points.IndexListsPoints());
    EXPECT_EQ(listed(points), QStringList({"s", "n", "A", "B"}));

    Group twice(R"(<Points><Point Id="s"/><Point Id="n"/><Point Id="s"/></Points>)");
    EXPECT_FALSE(dynamic_cast<TXMLPoints&>(*twice.root).IndexListsPoints());

    // Inserted through the interfaces, before the others: the index is filled anew, in order.
    points.InsertChild("Point", 0)->SetAttribute("Id", "first");
    ASSERT_TRUE(points.IndexListsPoints());
    EXPECT_EQ(listed(points), QStringList({"first", "s", "n", "A", "B"}));

    points.BeginRewrite();
    EXPECT_FALSE(points.IndexListsPoints());
    ASSERT_TRUE(points.RewritePoint("n", 1, 1, nullptr));
    ASSERT_TRUE(points.RewritePoint("new", 1, 1, nullptr));
    EXPECT_FALSE(points.IndexListsPoints());
    TXMLPoints::EndRewrites();
    EXPECT_FALSE(points.IndexListsPoints());
    // Dropped and filled again by a walk, it lists them once more.
    points.Rehash();
    ASSERT_TRUE(points.IndexListsPoints());
    EXPECT_EQ(listed(points), QStringList({"n", "new"}));
}
