#include "KalvoErrors.h"
#include "MathLib.h"
#include "RootFixture.h"
#include "Variable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <functional>
#include <sstream>

namespace {

struct List : TRootDocument<IXMLVariables, TXMLVariables> {
    explicit List(const char* xml = "<Variables/>") : TRootDocument("Variables", xml) {}
};

} // namespace

TEST(Variables, ANewVariableIsEmptyAndVisible)
{
    List l;
    auto v = l.root->AddVariable("SNA");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetId(), "SNA");
    EXPECT_EQ(v->GetVarValue(), "");
    EXPECT_THROW(v->GetRealValue(), EConvertError);
    EXPECT_TRUE(v->GetVisible());
    QStringList names;
    for (const auto& c : v->ChildNodes())
        names << c->NodeName();
    EXPECT_EQ(names, QStringList({"Value", "Mean", "Deviation", "Interpretation"}));
}

TEST(Variables, AddingTheSameIdTwiceGivesTwoElementsAndTheLaterWins)
{
    List l;
    auto first = l.root->AddVariable("SNA");
    auto second = l.root->AddVariable("SNA");
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(l.root->ChildCount(), 2);
    EXPECT_EQ(l.root->GetVariable("SNA").get(), second.get());
}

struct VisibleCase {
    const char* attribute; // nullptr: no attribute
    bool visible;
};

class VariableVisible : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VariableVisible, OnlyTheExactTextFalseHides)
{
    const auto& c = GetParam();
    List l;
    auto v = l.root->AddVariable("x");
    if (c.attribute)
        v->SetAttribute("Visible", QString::fromUtf8(c.attribute));
    EXPECT_EQ(v->GetVisible(), c.visible);
}

INSTANTIATE_TEST_SUITE_P(Texts, VariableVisible,
                         ::testing::Values(VisibleCase{nullptr, true}, VisibleCase{"True", true},
                                           VisibleCase{"False", false}, VisibleCase{"false", true},
                                           VisibleCase{"", true}, VisibleCase{"0", true}));

TEST(Variables, VisibleRoundTrips)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetVisible(false);
    EXPECT_EQ(v->GetAttribute("Visible"), "False");
    EXPECT_FALSE(v->GetVisible());
    v->SetVisible(true);
    EXPECT_EQ(v->GetAttribute("Visible"), "True");
    EXPECT_EQ(l.root->GetVariable("x").get(), v.get());
}

TEST(Variables, VisibilityIsWrittenAfterTheIdAndMarksTheDocument)
{
    List l;
    auto v = l.root->AddVariable("x");
    for (const bool visible : {true, true, false}) {
        l.doc.SetModified(false);
        v->SetVisible(visible);
        EXPECT_TRUE(l.doc.Modified());
        EXPECT_EQ(v->GetVisible(), visible);
    }
    EXPECT_EQ(v->AttributeNames(), QStringList({"Id", "Visible"}));
    EXPECT_EQ(l.doc.SaveToXML().count("Visible"), 1);
}

TEST(Variables, ANewVariableWritesEachPartIntoItsOwnElement)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetRealValue(1);
    v->SetRealMean(2);
    v->SetRealDeviation(3);
    v->SetInterpretation("D");
    QStringList texts;
    for (const auto& c : v->ChildNodes())
        texts << c->NodeName() + "=" + c->Text();
    EXPECT_EQ(texts, QStringList({"Value=1", "Mean=2", "Deviation=3", "Interpretation=D"}));
    // A part added in front of a new variable before anything was read is the one written.
    auto w = l.root->AddVariable("y");
    w->InsertChild("Mean", 0);
    w->SetRealMean(5);
    EXPECT_EQ(w->Node().first_child().text().as_string(), std::string("5"));
    EXPECT_EQ(w->Node().child("Value").next_sibling().text().as_string(), std::string(""));
}

TEST(Variables, NumbersAreWrittenInTheDocumentForm)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetRealValue(12.345678901234567);
    EXPECT_EQ(v->GetVarValue(), "12.3456789012346");
    v->SetRealMean(-3.5);
    v->SetRealDeviation(2);
    EXPECT_DOUBLE_EQ(v->GetRealMean(), -3.5);
    EXPECT_DOUBLE_EQ(v->GetRealDeviation(), 2);
    v->SetMean("abc");
    EXPECT_THROW(v->GetRealMean(), EConvertError);
}

TEST(Variables, WritingAMissingChildDoesNothing)
{
    List l("<Variables><Variable Id=\"x\"/></Variables>");
    auto v = l.root->GetVariable("x");
    ASSERT_TRUE(v);
    v->SetVarValue("1");
    v->SetRealMean(2);
    v->SetInterpretation("high");
    EXPECT_EQ(v->ChildCount(), 0);
    EXPECT_EQ(v->GetInterpretation(), "");
}

TEST(Variables, ClearKeepsInterpretationAndVisibility)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetRealValue(1);
    v->SetRealMean(2);
    v->SetRealDeviation(3);
    v->SetInterpretation("high");
    v->SetVisible(false);
    l.root->ClearVariable("x");
    EXPECT_EQ(v->GetVarValue(), "");
    EXPECT_EQ(v->GetMean(), "");
    EXPECT_EQ(v->GetDeviation(), "");
    EXPECT_EQ(v->GetInterpretation(), "high");
    EXPECT_FALSE(v->GetVisible());
    l.root->ClearVariable("missing");
}

TEST(Variables, DeletingTheFirstOfThreeKeepsTheOthersFound)
{
    List l;
    l.root->AddVariable("a");
    auto b = l.root->AddVariable("b");
    auto c = l.root->AddVariable("c");
    l.root->DeleteVariable("a");
    EXPECT_EQ(l.root->GetVariable("a"), nullptr);
    EXPECT_EQ(l.root->GetVariable("b").get(), b.get());
    EXPECT_EQ(l.root->GetVariable("c").get(), c.get());
    l.root->DeleteVariable("missing");
    EXPECT_EQ(l.root->ChildCount(), 2);
}

TEST(Variables, DeletingTheLaterDuplicateUncoversTheEarlierOne)
{
    List l;
    auto first = l.root->AddVariable("a");
    l.root->AddVariable("a");
    l.root->DeleteVariable("a");
    EXPECT_EQ(l.root->GetVariable("a").get(), first.get());
}

TEST(Variables, ChildrenWithoutAnIdAreNotIndexed)
{
    List l("<Variables>\n  <Variable><Value>1</Value></Variable>\n  <Variable Id=\"\"><Value>2</Value></Variable>\n"
           "  <Variable Id=\"b\"><Value>3</Value></Variable>\n</Variables>");
    EXPECT_EQ(l.root->GetVariable("")->GetVarValue(), "2");
    EXPECT_EQ(l.root->GetVariable("b")->GetVarValue(), "3");
}

TEST(Variables, DeleteAllEmptiesListAndIndex)
{
    List l;
    auto a = l.root->AddVariable("a");
    l.root->AddVariable("b");
    l.root->DeleteAllVariables();
    EXPECT_EQ(l.root->ChildCount(), 0);
    EXPECT_EQ(l.root->GetVariable("a"), nullptr);
    EXPECT_FALSE(a->IsBound());
    EXPECT_EQ(l.root->GetFirst(), nullptr);
    EXPECT_TRUE(l.root->AddVariable("a"));
    EXPECT_TRUE(l.root->GetVariable("a"));
}

TEST(Variables, TheIndexFollowsChangesMadeThroughTheLayer)
{
    List l;
    l.root->AddVariable("a");
    auto b = l.root->AddVariable("b");
    l.root->RemoveChildAt(0);
    EXPECT_EQ(l.root->GetVariable("a"), nullptr);
    EXPECT_EQ(l.root->GetVariable("b").get(), b.get());
    b->SetAttribute("Id", "z");
    EXPECT_EQ(l.root->GetVariable("b"), nullptr);
    EXPECT_EQ(l.root->GetVariable("z").get(), b.get());
}

TEST(Variables, FirstAndNextWalkInDocumentOrder)
{
    List l("<Variables>\n  <Variable Id=\"a\"/>\n  <Variable Id=\"b\"/>\n  <Variable Id=\"c\"/>\n</Variables>");
    QStringList ids;
    for (auto v = l.root->GetFirst(); v; v = l.root->GetNext(v))
        ids << v->GetId();
    EXPECT_EQ(ids, QStringList({"a", "b", "c"}));
}

TEST(Variables, ANumberTextWrittenBeneathIsReadAfresh)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetRealValue(1.5);
    EXPECT_DOUBLE_EQ(v->GetRealValue(), 1.5);
    v->ChildNode("Value")->SetText("2.5");
    EXPECT_DOUBLE_EQ(v->GetRealValue(), 2.5);
    v->Node().child("Value").text().set("-4");
    EXPECT_DOUBLE_EQ(v->GetRealValue(), -4);
    // The number written before is written again, not taken as standing there.
    v->SetRealValue(1.5);
    EXPECT_EQ(v->GetVarValue(), "1.5");
    v->Node().child("Value").text().set("x");
    EXPECT_THROW(v->GetRealValue(), EConvertError);
    v->SetRealMean(3);
    v->ChildNode("Mean")->SetText("");
    EXPECT_THROW(v->GetRealMean(), EConvertError);
}

TEST(Variables, LongNumberTextsWrittenBeneathAreReadAfresh)
{
    // Texts about as long as a kept one can be and longer, which differ only at the end.
    List l;
    auto v = l.root->AddVariable("x");
    for (const int zeros : {30, 35, 36, 37, 45}) {
        const std::string padding(size_t(zeros), '0');
        for (const char* last : {"e1", "e2", "e1"}) {
            const std::string text = "2." + padding + last;
            v->Node().child("Value").text().set(text.c_str());
            EXPECT_EQ(v->GetRealValue(), std::strtod(text.c_str(), nullptr)) << text;
            EXPECT_EQ(v->GetVarValue().toStdString(), text);
        }
        v->SetRealValue(7);
        EXPECT_EQ(v->GetVarValue(), "7");
        v->Node().child("Value").text().set(("7." + padding + "1").c_str());
        EXPECT_EQ(v->GetRealValue(), 7);
        v->SetRealValue(7);
        EXPECT_EQ(v->GetVarValue(), "7");
    }
}

TEST(Variables, NumbersWrittenReadBackAsTheirTexts)
{
    // Each number written into several parts and variables in turn, so that a number
    // met before, its negative and its neighbours are all written and read again.
    const double values[] = {1.5, -1.5, 1.5, 0.1 + 0.2, 0.3, 1e-7, -0.0, 0.0, 1e300, 123456789012345678.0,
                             std::nextafter(1.5, 2.0), NAN, INFINITY, -INFINITY, 1.5};
    List l;
    auto a = l.root->AddVariable("a");
    auto b = l.root->AddVariable("b");
    for (const double x : values)
        for (const auto& v : {a, b}) {
            v->SetRealValue(x);
            v->SetRealMean(x);
            const QString text = FloatToStrDot(x);
            EXPECT_EQ(v->GetVarValue(), text) << x;
            EXPECT_EQ(v->GetMean(), text) << x;
            try {
                const double read = StrToFloatDot(text);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(v->GetRealValue()), std::bit_cast<std::uint64_t>(read)) << x;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(v->GetRealMean()), std::bit_cast<std::uint64_t>(read)) << x;
            } catch (const EConvertError&) {
                EXPECT_THROW(v->GetRealValue(), EConvertError) << x;
                EXPECT_THROW(v->GetRealMean(), EConvertError) << x;
            }
        }
}

namespace {

// One step of a pass over a variable list: "+a=1" adds a with the value 1,
// "+a=1v" also makes it visible, "-a" deletes a.
void RunSteps(IXMLVariables& list, const std::vector<const char*>& steps)
{
    for (const QString step : steps) {
        const QString id = step.mid(1).section(QLatin1Char('='), 0, 0);
        if (step.startsWith(QLatin1Char('-'))) {
            list.DeleteVariable(id);
            continue;
        }
        QString value = step.section(QLatin1Char('='), 1);
        const bool visible = value.endsWith(QLatin1Char('v'));
        if (visible)
            value.chop(1);
        auto v = list.GetVariable(id);
        if (!v)
            v = list.AddVariable(id);
        // A taken element reads as a new one until written.
        EXPECT_EQ(v->GetVarValue(), "") << qPrintable(step);
        EXPECT_TRUE(v->GetVisible()) << qPrintable(step);
        v->SetRealValue(value.toDouble());
        v->SetMean(QString());
        v->SetDeviation(QString());
        v->SetInterpretation(QString());
        if (visible)
            v->SetVisible(true);
    }
}

struct RecyclingCase {
    const char* name;
    const char* before; // the children of "Variables"
    std::vector<const char*> steps;
};

class VariableRecycling : public ::testing::TestWithParam<RecyclingCase> {};

} // namespace

TEST_P(VariableRecycling, EndsAsADeleteAndReAddWould)
{
    const RecyclingCase& c = GetParam();
    const QByteArray xml = QByteArray("<Variables>") + c.before + "</Variables>";
    List fresh(xml.constData());
    fresh.root->DeleteAllVariables();
    RunSteps(*fresh.root, c.steps);
    List recycled(xml.constData());
    recycled.root->BeginRecycling();
    EXPECT_EQ(recycled.root->GetVariable("a"), nullptr);
    RunSteps(*recycled.root, c.steps);
    recycled.root->EndRecycling();
    EXPECT_EQ(recycled.doc.SaveToXML(), fresh.doc.SaveToXML());
    // The list reads as usual afterwards.
    for (const auto& child : recycled.root->ChildNodes())
        EXPECT_EQ(recycled.root->GetVariable(child->GetAttribute("Id")).get(), child.get());
}

#define KEPT(id, value) "<Variable Id=\"" id "\" Visible=\"True\"><Value>" value "</Value><Mean>1</Mean>" \
                        "<Deviation>2</Deviation><Interpretation>D</Interpretation></Variable>"

INSTANTIATE_TEST_SUITE_P(
    Passes, VariableRecycling,
    ::testing::Values(RecyclingCase{"SameOrder", KEPT("a", "1") KEPT("b", "2"), {"+a=1v", "+b=3v"}},
                      RecyclingCase{"OneLeftOut", KEPT("a", "1") KEPT("b", "2") KEPT("c", "3"), {"+a=1v", "+c=3v"}},
                      RecyclingCase{"OneNew", KEPT("a", "1") KEPT("c", "3"), {"+a=1v", "+b=2v", "+c=3v"}},
                      RecyclingCase{"Reordered", KEPT("a", "1") KEPT("b", "2") KEPT("c", "3"), {"+c=3v", "+a=1", "+b=2v"}},
                      RecyclingCase{"NoLongerVisible", KEPT("a", "1"), {"+a=1"}},
                      RecyclingCase{"DeletedAndAddedAgain", KEPT("a", "1") KEPT("b", "2"), {"+a=1v", "-a", "+b=2", "+a=5v"}},
                      RecyclingCase{"AnotherShape",
                                    "<Variable Id=\"a\" Extra=\"1\"><Value>1</Value><Mean/><Deviation/><Interpretation/>"
                                    "</Variable><Variable Id=\"b\"><Value>1</Value></Variable>"
                                    "<Variable Visible=\"True\" Id=\"c\"><Value/><Mean/><Deviation/><Interpretation/></Variable>",
                                    {"+a=1v", "+b=2", "+c=3"}},
                      RecyclingCase{"OtherElements", "<Other Id=\"a\"/><Variable/>" KEPT("b", "2"), {"+a=1", "+b=2v"}},
                      RecyclingCase{"Comments", "<!-- kept -->" KEPT("a", "1"), {"+a=1v"}},
                      RecyclingCase{"NothingAdded", KEPT("a", "1"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

#undef KEPT

TEST(Variables, RecyclingKeepsTheElementsAndTheirBindings)
{
    List l;
    auto a = l.root->AddVariable("a");
    a->SetRealValue(1);
    auto b = l.root->AddVariable("b");
    l.root->BeginRecycling();
    EXPECT_EQ(l.root->AddVariable("a").get(), a.get());
    EXPECT_EQ(a->GetVarValue(), "");
    EXPECT_EQ(l.root->GetVariable("b"), nullptr);
    l.root->EndRecycling();
    EXPECT_TRUE(a->IsBound());
    EXPECT_FALSE(b->IsBound());
    // An element taken again but not written ends empty.
    EXPECT_EQ(a->ChildText("Value"), "");
    EXPECT_EQ(l.root->ChildCount(), 1);
    // Deleting everything while recycling ends it.
    l.root->BeginRecycling();
    l.root->DeleteAllVariables();
    l.root->EndRecycling();
    EXPECT_EQ(l.root->ChildCount(), 0);
}

TEST(Variables, PartsAddedOrRemovedThroughTheLayerAreFollowed)
{
    List l;
    auto v = l.root->AddVariable("x");
    v->SetRealValue(1);
    EXPECT_EQ(v->GetVarValue(), "1");
    // A new first "Value" is the one read and written from now on.
    v->InsertChild("Value", 0);
    EXPECT_EQ(v->GetVarValue(), "");
    v->SetRealValue(2);
    EXPECT_EQ(v->Node().first_child().text().as_string(), std::string("2"));
    // Without any "Value" a write does nothing and a read finds nothing.
    v->RemoveChildAt(0);
    v->RemoveChild(v->ChildNode("Value"));
    v->SetVarValue("3");
    EXPECT_EQ(v->GetVarValue(), "");
    EXPECT_FALSE(v->HasChildNode("Value"));
    v->SetRealMean(4);
    EXPECT_EQ(v->GetMean(), "4");
}

namespace {

// What changes a variable list between two passes, or in the middle of one.
struct ListEdit {
    const char* name;
    std::function<void(IXMLVariables&)> edit;
};

void NoEdit(IXMLVariables&) {}

struct TwoPassCase {
    const char* name;
    std::vector<const char*> first;  // the steps of the first pass
    ListEdit between;                // what happens to the list between the passes
    std::vector<const char*> second; // the steps of the second pass
    ListEdit during = {"none", NoEdit}; // what happens after the second pass's first step
};

void PrintTo(const TwoPassCase& c, std::ostream* os) { *os << c.name; }

class VariableRecyclingTwice : public ::testing::TestWithParam<TwoPassCase> {};

void RunPass(IXMLVariables& list, const std::vector<const char*>& steps, const ListEdit& during)
{
    list.BeginRecycling();
    for (size_t i = 0; i < steps.size(); ++i) {
        RunSteps(list, {steps[i]});
        if (i == 0)
            during.edit(list);
    }
    list.EndRecycling();
}

IXMLNodePtr Child(IXMLVariables& list, const char* id)
{
    for (const auto& c : list.ChildNodes())
        if (c->GetAttribute("Id") == id)
            return c;
    return nullptr;
}

} // namespace

// The second pass gathers what the first left without looking it up, and takes it
// without reading its Ids: any change the list did not make itself must make it
// look again.
TEST_P(VariableRecyclingTwice, EndsAsADeleteAndReAddWould)
{
    const TwoPassCase& c = GetParam();
    List recycled;
    RunPass(*recycled.root, c.first, {"none", NoEdit});
    c.between.edit(*recycled.root);
    RunPass(*recycled.root, c.second, c.during);
    // Done again on a copy, each step as a delete and re-add.
    List expected;
    RunSteps(*expected.root, c.first);
    c.between.edit(*expected.root);
    expected.root->DeleteAllVariables();
    for (size_t i = 0; i < c.second.size(); ++i) {
        RunSteps(*expected.root, {c.second[i]});
        if (i == 0)
            c.during.edit(*expected.root);
    }
    EXPECT_EQ(recycled.doc.SaveToXML(), expected.doc.SaveToXML());
    for (const auto& child : recycled.root->ChildNodes())
        EXPECT_EQ(recycled.root->GetVariable(child->GetAttribute("Id")).get(), child.get());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, VariableRecyclingTwice,
    ::testing::Values(
        TwoPassCase{"SameOrder", {"+a=1v", "+b=2"}, {"none", NoEdit}, {"+a=1v", "+b=3"}},
        TwoPassCase{"AnotherOrder", {"+a=1v", "+b=2", "+c=3"}, {"none", NoEdit}, {"+c=3", "+a=1v", "+b=2"}},
        TwoPassCase{"OneLeftOutOneNew", {"+a=1", "+b=2", "+c=3"}, {"none", NoEdit}, {"+a=1", "+d=4", "+c=3"}},
        TwoPassCase{"LongAndShortIds", {"+a=1", "+averyveryverylongid=2", "+b=3"}, {"none", NoEdit},
                    {"+averyveryverylongid=2", "+b=3", "+a=1"}},
        TwoPassCase{"DeletedInThePass", {"+a=1", "+b=2"}, {"none", NoEdit}, {"+a=1", "-a", "+b=2", "+a=5"}},
        TwoPassCase{"IdsSwapped", {"+a=1", "+b=2"},
                    {"swap", [](IXMLVariables& l) {
                         const IXMLNodePtr a = Child(l, "a"), b = Child(l, "b");
                         a->SetAttribute("Id", "b");
                         b->SetAttribute("Id", "a");
                     }},
                    {"+a=1v", "+b=2"}},
        TwoPassCase{"IdChangedDuringThePass", {"+a=1", "+b=2", "+c=3"}, {"none", NoEdit}, {"+a=1", "+b=2", "+c=3"},
                    {"rename", [](IXMLVariables& l) {
                         if (const IXMLNodePtr b = Child(l, "b"))
                             b->SetAttribute("Id", "c");
                     }}},
        TwoPassCase{"RemovedBetween", {"+a=1", "+b=2", "+c=3"},
                    {"remove", [](IXMLVariables& l) { l.RemoveChild(Child(l, "b")); }}, {"+a=1", "+b=2", "+c=3"}},
        TwoPassCase{"RemovedDuringThePass", {"+a=1", "+b=2", "+c=3"}, {"none", NoEdit}, {"+a=1", "+b=2", "+c=3"},
                    {"remove", [](IXMLVariables& l) {
                         if (const IXMLNodePtr c = Child(l, "c"))
                             l.RemoveChild(c);
                     }}},
        TwoPassCase{"AddedBetween", {"+a=1", "+b=2"}, {"add", [](IXMLVariables& l) { l.AddVariable("a")->SetVarValue("9"); }},
                    {"+a=1", "+b=2"}},
        TwoPassCase{"OtherElementBetween", {"+a=1", "+b=2"}, {"other", [](IXMLVariables& l) { l.InsertChild("Other", 1); }},
                    {"+a=1", "+b=2"}},
        TwoPassCase{"MovedBetween", {"+a=1", "+b=2", "+c=3"}, {"move", [](IXMLVariables& l) { l.MoveChild(2, 0); }},
                    {"+a=1", "+b=2", "+c=3"}},
        TwoPassCase{"PartRemovedBetween", {"+a=1", "+b=2"},
                    {"part", [](IXMLVariables& l) {
                         const IXMLNodePtr a = Child(l, "a");
                         a->RemoveChild(a->ChildNode("Mean"));
                     }},
                    {"+a=1", "+b=2"}},
        TwoPassCase{"PartGivenAnElementBetween", {"+a=1", "+b=2"},
                    {"nested", [](IXMLVariables& l) { Child(l, "a")->ChildNode("Value")->AddChild("Unit"); }},
                    {"+a=1", "+b=2"}},
        TwoPassCase{"TextSetOnAVariableBetween", {"+a=1", "+b=2"},
                    {"text", [](IXMLVariables& l) { Child(l, "b")->SetText("loose"); }}, {"+a=1", "+b=2"}},
        TwoPassCase{"ExtraAttributeBetween", {"+a=1", "+b=2"},
                    {"attribute", [](IXMLVariables& l) { Child(l, "a")->SetAttribute("Unit", "mm"); }},
                    {"+a=1", "+b=2"}},
        TwoPassCase{"EmptiedBetween", {"+a=1", "+b=2"}, {"empty", [](IXMLVariables& l) { l.DeleteAllVariables(); }},
                    {"+b=2", "+a=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Variables, APassInTheLastOrderKeepsEveryElement)
{
    List l;
    RunPass(*l.root, {"+a=1", "+b=2", "+c=3"}, {"none", NoEdit});
    const std::vector<IXMLNodePtr> before = l.root->ChildNodes();
    RunPass(*l.root, {"+a=1", "+b=2", "+c=4"}, {"none", NoEdit});
    const std::vector<IXMLNodePtr> after = l.root->ChildNodes();
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after[i].get(), before[i].get());
    EXPECT_EQ(std::dynamic_pointer_cast<IXMLVariable>(after[2])->GetVarValue(), "4");
}

namespace {

// The list's element children as pugixml prints them raw, where an empty text
// node shows as "<Mean></Mean>" and none as "<Mean/>".
std::string RawChildren(const IXMLVariables& list)
{
    std::ostringstream out;
    for (pugi::xml_node c = list.Node().first_child(); c; c = c.next_sibling())
        c.print(out, "", pugi::format_raw);
    return out.str();
}

// The writes a pass gives one variable, to an element or to a held variable.
struct Writes {
    virtual ~Writes() = default;
    virtual void Number(int part, double value) = 0; // 0 value, 1 mean, 2 deviation
    virtual void Text(int part, const QString& text) = 0; // 3 interpretation
    virtual void Visible(bool visible) = 0;
};

template <class V>
struct WritesTo : Writes {
    V& v;
    explicit WritesTo(V& to) : v(to) {}
    void Number(int part, double x) override
    {
        part == 0 ? v.SetRealValue(x) : part == 1 ? v.SetRealMean(x) : v.SetRealDeviation(x);
    }
    void Text(int part, const QString& t) override
    {
        part == 0 ? v.SetVarValue(t) : part == 1 ? v.SetMean(t) : part == 2 ? v.SetDeviation(t) : v.SetInterpretation(t);
    }
    void Visible(bool visible) override { v.SetVisible(visible); }
};

struct HeldCase {
    const char* name;
    const char* id;
    std::function<void(Writes&)> writes;
};

class HeldVariable : public ::testing::TestWithParam<HeldCase> {};

// Reads both kinds answer alike: a number, or EConvertError as the empty text.
template <class V>
QStringList Reads(const V& v)
{
    QStringList out;
    const auto number = [&](const std::function<double()>& read) {
        try {
            out << QString::number(read(), 'g', 17);
        } catch (const EConvertError& e) {
            out << "error: " + e.Message();
        }
    };
    number([&] { return v.GetRealValue(); });
    number([&] { return v.GetRealMean(); });
    number([&] { return v.GetRealDeviation(); });
    out << v.GetVarValue() << v.GetDeviation();
    return out;
}

} // namespace

TEST_P(HeldVariable, EndsAsTheSettersLeaveANewElement)
{
    const HeldCase& c = GetParam();
    const QString id = QString::fromUtf8(c.id);
    List made;
    made.root->AddVariable("before")->SetRealValue(1);
    const IXMLVariablePtr element = made.root->AddVariable(id);
    WritesTo<IXMLVariable> toElement(*element);
    c.writes(toElement);
    made.root->AddVariable("after");

    List held;
    held.root->AddVariable("before")->SetRealValue(1);
    auto* list = dynamic_cast<TXMLVariables*>(held.root.get());
    ASSERT_TRUE(list);
    const int n = list->HoldNew(id);
    ASSERT_GE(n, 0);
    TPendingVariable& v = list->Held(n);
    WritesTo<TPendingVariable> toHeld(v);
    c.writes(toHeld);
    EXPECT_EQ(Reads(v), Reads(*element));
    // Nothing is written until the list is used otherwise.
    EXPECT_EQ(held.root->ChildCount(), 1);
    held.root->AddVariable("after");
    EXPECT_EQ(RawChildren(*held.root), RawChildren(*made.root));
    EXPECT_EQ(held.doc.SaveToXML(), made.doc.SaveToXML());
    // The written element reads as the one the setters made, and is found.
    const IXMLVariablePtr written = held.root->GetVariable(id);
    ASSERT_TRUE(written);
    EXPECT_EQ(Reads(*written), Reads(*element));
    EXPECT_EQ(written->GetVisible(), element->GetVisible());
    // Writing the same again changes nothing; a text written beneath is read afresh.
    WritesTo<IXMLVariable> again(*written);
    c.writes(again);
    EXPECT_EQ(RawChildren(*held.root), RawChildren(*made.root));
    written->ChildNode("Deviation")->SetText("2.5");
    EXPECT_EQ(written->GetRealDeviation(), 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HeldVariable,
    ::testing::Values(
        HeldCase{"AllParts", "SNA",
                 [](Writes& w) {
                     w.Visible(true);
                     w.Number(0, 81.25);
                     w.Number(1, 82);
                     w.Number(2, -0.375);
                     w.Text(3, "D");
                 }},
        HeldCase{"Hidden", "a", [](Writes& w) { w.Visible(false); w.Number(0, 1.0 / 3); }},
        HeldCase{"VisibilityChanged", "a", [](Writes& w) { w.Visible(false); w.Visible(true); }},
        HeldCase{"NoVisibility", "a", [](Writes& w) { w.Number(0, 2); }},
        HeldCase{"NoNormWrittenThenEmptied", "a",
                 [](Writes& w) {
                     w.Number(0, 3);
                     w.Number(1, 9999);
                     w.Text(1, "");
                     w.Text(2, "");
                 }},
        HeldCase{"ValueEmptiedAgain", "a", [](Writes& w) { w.Number(0, 3); w.Text(0, ""); }},
        HeldCase{"NothingWritten", "a", [](Writes&) {}},
        HeldCase{"NotANumber", "a", [](Writes& w) { w.Number(0, NAN); w.Number(1, INFINITY); }},
        HeldCase{"IdWithEscapes", "a&b<\"c\">'", [](Writes& w) { w.Visible(true); w.Number(0, 1); }},
        HeldCase{"IdBeyondAscii", "\xc3\xa4-\xe2\x82\xac", [](Writes& w) { w.Number(0, 1); }},
        HeldCase{"IdWithAControlCharacter", "a\tb", [](Writes& w) { w.Number(0, 1); }},
        HeldCase{"TextsOfOtherCharacters", "a",
                 [](Writes& w) {
                     w.Text(0, "1,5");
                     w.Text(1, " ");
                     w.Text(3, "a < b & c");
                 }},
        HeldCase{"ALongText", "a", [](Writes& w) { w.Text(3, QString(40, 'x')); }},
        HeldCase{"NumberTextWrittenTwice", "a", [](Writes& w) { w.Text(0, "2"); w.Number(0, 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Variables, HeldVariablesAreFoundAndWrittenBeforeTheListIsUsedOtherwise)
{
    List l;
    auto* list = dynamic_cast<TXMLVariables*>(l.root.get());
    ASSERT_TRUE(list);
    const int a = list->HoldNew("a");
    list->Held(a).SetRealValue(1);
    const int b = list->HoldNew("b");
    EXPECT_EQ(list->FindHeld("a"), a);
    EXPECT_EQ(list->FindHeld("b"), b);
    EXPECT_EQ(list->FindHeld("c"), -1);
    int held = -1;
    EXPECT_EQ(list->GetVariableOrHeld("b", held), nullptr);
    EXPECT_EQ(held, b);
    // A lookup of another Id leaves them held.
    EXPECT_EQ(l.root->GetVariable("c"), nullptr);
    EXPECT_EQ(l.root->ChildCount(), 0);
    // One of a held Id writes them all, in the order they were held.
    const IXMLVariablePtr found = l.root->GetVariable("a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetRealValue(), 1);
    EXPECT_EQ(l.root->ChildCount(), 2);
    EXPECT_EQ(l.root->ChildNodes()[1]->GetAttribute("Id"), "b");
    EXPECT_EQ(list->FindHeld("a"), -1);
    EXPECT_EQ(list->GetVariableOrHeld("b", held).get(), l.root->ChildNodes()[1].get());
    EXPECT_EQ(held, -1);
    // The other calls write them first too.
    const std::vector<std::function<void(IXMLVariables&, TXMLVariables&)>> uses = {
        [](IXMLVariables& v, TXMLVariables&) { v.AddVariable("z"); },
        [](IXMLVariables& v, TXMLVariables&) { EXPECT_TRUE(v.GetFirst()); },
        [](IXMLVariables& v, TXMLVariables&) { v.GetNext(v.GetFirst()); },
        [](IXMLVariables& v, TXMLVariables&) { v.ClearVariable("h"); },
        [](IXMLVariables& v, TXMLVariables&) { v.BeginRecycling(); },
        [](IXMLVariables& v, TXMLVariables&) { v.EndRecycling(); },
        [](IXMLVariables&, TXMLVariables& t) { t.WriteHeld(); },
    };
    for (size_t i = 0; i < uses.size(); ++i) {
        List m;
        auto* ml = dynamic_cast<TXMLVariables*>(m.root.get());
        ml->Held(ml->HoldNew("h")).SetRealValue(2);
        uses[i](*m.root, *ml);
        EXPECT_EQ(ml->FindHeld("h"), -1) << i;
        ASSERT_GE(m.root->ChildCount(), 1) << i;
        EXPECT_EQ(m.root->ChildNodes()[0]->GetAttribute("Id"), "h") << i;
    }
}

TEST(Variables, DeletingAHeldVariableForgetsItAndUncoversAnEarlierElement)
{
    List l;
    auto* list = dynamic_cast<TXMLVariables*>(l.root.get());
    const IXMLVariablePtr earlier = l.root->AddVariable("a");
    list->HoldNew("a");
    list->Held(list->HoldNew("b")).SetRealValue(2);
    // The later of equal Ids wins, held or not.
    EXPECT_EQ(list->FindHeld("a"), 0);
    l.root->DeleteVariable("a");
    EXPECT_EQ(list->FindHeld("a"), -1);
    EXPECT_EQ(l.root->ChildCount(), 1);
    EXPECT_EQ(l.root->GetVariable("a").get(), earlier.get());
    list->WriteHeld();
    EXPECT_EQ(l.root->ChildCount(), 2);
    EXPECT_EQ(l.root->GetVariable("b")->GetRealValue(), 2);
    // Deleting everything forgets what is held.
    list->HoldNew("c");
    l.root->DeleteAllVariables();
    list->WriteHeld();
    EXPECT_EQ(l.root->ChildCount(), 0);
    EXPECT_EQ(l.root->GetVariable("c"), nullptr);
}

TEST(Variables, HeldVariablesSurviveAChangeOfTheChildrenThroughTheLayer)
{
    List l;
    auto* list = dynamic_cast<TXMLVariables*>(l.root.get());
    list->Held(list->HoldNew("a")).SetRealValue(1);
    // A child added beside the list drops its index; the held one is found again.
    l.root->AddChild("Variable")->SetAttribute("Id", "x");
    EXPECT_EQ(list->FindHeld("a"), 0);
    EXPECT_TRUE(l.root->GetVariable("x"));
    EXPECT_EQ(l.root->GetVariable("a")->GetRealValue(), 1);
    EXPECT_EQ(l.root->ChildNodes()[1]->GetAttribute("Id"), "a");
}

TEST(Variables, OneListHoldsAtATime)
{
    List first, second;
    auto* a = dynamic_cast<TXMLVariables*>(first.root.get());
    auto* b = dynamic_cast<TXMLVariables*>(second.root.get());
    a->Held(a->HoldNew("x")).SetRealValue(1);
    // Another list that holds writes the first one's first.
    b->HoldNew("y");
    EXPECT_EQ(first.root->ChildCount(), 1);
    EXPECT_EQ(a->FindHeld("x"), -1);
    EXPECT_EQ(b->FindHeld("y"), 0);
    b->WriteHeld();
    EXPECT_EQ(second.root->ChildCount(), 1);
}

namespace {

// A parent that binds its "Variables" as the landmark sets do.
class TVariablesParent : public TXMLNode {
protected:
    void RegisterChildNodes() override
    {
        TXMLNode::RegisterChildNodes();
        RegisterChildNode(QStringLiteral("Variables"), MakeNode<TXMLVariables>);
    }
};

} // namespace

TEST(Variables, AListLeavingItsDocumentLetsItsHeldVariablesGo)
{
    TRootDocument<IXMLNode, TVariablesParent> set("Set", "<Set><Variables/></Set>");
    auto variables = std::dynamic_pointer_cast<TXMLVariables>(set.root->ChildNode("Variables"));
    ASSERT_TRUE(variables);
    variables->HoldNew("a");
    set.root->RemoveChild(variables);
    variables->WriteHeld();
    EXPECT_FALSE(variables->IsBound());
    // The store is free for another list.
    List l;
    auto* list = dynamic_cast<TXMLVariables*>(l.root.get());
    EXPECT_EQ(list->HoldNew("b"), 0);
    list->WriteHeld();
    EXPECT_EQ(l.root->ChildCount(), 1);
}

TEST(Variables, NoVariableIsHeldWhileKeptOnesWaitToBeTaken)
{
    List l("<Variables><Variable Id=\"a\"><Value>1</Value><Mean/><Deviation/><Interpretation/></Variable></Variables>");
    auto* list = dynamic_cast<TXMLVariables*>(l.root.get());
    l.root->BeginRecycling();
    EXPECT_EQ(list->HoldNew("b"), -1);
    l.root->AddVariable("a");
    // Once every kept one is taken, a new one may wait.
    EXPECT_EQ(list->HoldNew("b"), 0);
    l.root->EndRecycling();
    EXPECT_EQ(l.root->ChildCount(), 2);
    EXPECT_EQ(l.root->ChildNodes()[1]->GetAttribute("Id"), "b");
}
