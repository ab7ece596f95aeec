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

// What reading a number back gives: its bits, or the message it throws.
std::string ReadBack(const std::function<double()>& read)
{
    try {
        return std::to_string(std::bit_cast<std::uint64_t>(read()));
    } catch (const EConvertError& e) {
        return "throws " + e.Message().toStdString();
    }
}

} // namespace

TEST(Variables, AWriteGivesWhatReadingTheNumberBackGives)
{
    // Twin lists: one written and read back in turn, the other in one step.
    const char* xml = "<Variables><Variable Id=\"bare\"/><Variable Id=\"noMean\"><Value/><Deviation/></Variable>"
                      "</Variables>";
    List read(xml), written(xml);
    const double values[] = {1.5, 1.5, 0.1 + 0.2, -0.0, 1e300, 9999, NAN, INFINITY, 1.5};
    const auto run = [&](const char* id, const std::function<void(IXMLVariable&)>& beneath) {
        const IXMLVariablePtr r = read.root->GetVariable(id) ? read.root->GetVariable(id) : read.root->AddVariable(id);
        const IXMLVariablePtr w =
            written.root->GetVariable(id) ? written.root->GetVariable(id) : written.root->AddVariable(id);
        auto* own = dynamic_cast<TXMLVariable*>(w.get());
        ASSERT_TRUE(own);
        for (const double x : values) {
            beneath(*r);
            beneath(*w);
            r->SetRealValue(x);
            EXPECT_EQ(ReadBack([&] { return own->WriteReal(TXMLVariable::kValue, x); }),
                      ReadBack([&] { return r->GetRealValue(); })) << id << " " << x;
            r->SetRealMean(x);
            EXPECT_EQ(ReadBack([&] { return own->WriteReal(TXMLVariable::kMean, x); }),
                      ReadBack([&] { return r->GetRealMean(); })) << id << " " << x;
            r->SetRealDeviation(x);
            EXPECT_EQ(ReadBack([&] { return own->WriteReal(TXMLVariable::kDeviation, x); }),
                      ReadBack([&] { return r->GetRealDeviation(); })) << id << " " << x;
        }
        EXPECT_EQ(read.doc.SaveToXML(), written.doc.SaveToXML()) << id;
    };
    run("new", [](IXMLVariable&) {});
    // Texts written beneath between the writes, of other numbers and of none.
    run("new", [](IXMLVariable& v) { v.Node().child("Value").text().set("2"); });
    run("new", [](IXMLVariable& v) { v.Node().child("Mean").text().set("x"); });
    // Parts that are missing are not written, and read as no number.
    run("bare", [](IXMLVariable&) {});
    run("noMean", [](IXMLVariable&) {});
    // A part removed after it was written reads as none from then on.
    run("gone", [](IXMLVariable& v) {
        v.SetRealMean(4);
        if (const IXMLNodePtr mean = v.ChildNode("Mean"))
            v.RemoveChild(mean);
    });
    // A variable taken again by a pass reads as empty until written.
    for (List* l : {&read, &written})
        l->root->BeginRecycling();
    run("new", [](IXMLVariable&) {});
    for (List* l : {&read, &written})
        l->root->EndRecycling();
    EXPECT_EQ(read.doc.SaveToXML(), written.doc.SaveToXML());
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

// An edit of a list that ArrangeAs found in order, made before it is given the
// very same list of Ids again, and the Ids of the children it must then leave.
struct ArrangeCase {
    const char* name;
    std::function<void(IXMLVariables&)> edit;
    std::vector<std::string> expected;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> ChildIds(IXMLVariables& list)
{
    std::vector<std::string> ids;
    for (const auto& c : list.ChildNodes())
        ids.push_back(c->GetAttribute("Id").toStdString());
    return ids;
}

class VariablesArrangedAgain : public ::testing::TestWithParam<ArrangeCase> {};

} // namespace

// A list found in order is not walked again while nothing changed it; every way a
// variable can be added, removed, moved or renamed makes the next arrangement look,
// so that the list ends as one never arranged before would.
TEST_P(VariablesArrangedAgain, FollowsTheIdsAfterAnEdit)
{
    const ArrangeCase& c = GetParam();
    const char* xml = "<Variables><Variable Id=\"b\"/><Variable Id=\"d\"/><Variable Id=\"x\"/></Variables>";
    const QList<QByteArray> ids{"a", "b", "c", "d"};
    List l(xml);
    l.root->ArrangeAs(ids);
    ASSERT_EQ(ChildIds(*l.root), (std::vector<std::string>{"b", "d", "x"}));
    c.edit(*l.root);
    l.root->ArrangeAs(ids);
    EXPECT_EQ(ChildIds(*l.root), c.expected);
    List fresh(xml);
    c.edit(*fresh.root);
    fresh.root->ArrangeAs(ids);
    EXPECT_EQ(l.doc.SaveToXML(), fresh.doc.SaveToXML());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, VariablesArrangedAgain,
    ::testing::Values(
        ArrangeCase{"NoEdit", [](IXMLVariables&) {}, {"b", "d", "x"}},
        ArrangeCase{"AnEarlierIdAdded", [](IXMLVariables& l) { l.AddVariable("a"); }, {"a", "b", "d", "x"}},
        ArrangeCase{"AnElementAddedByName",
                    [](IXMLVariables& l) { l.AddChild("Variable")->SetAttribute("Id", "c"); }, {"b", "c", "d", "x"}},
        ArrangeCase{"AnIdRenamed", [](IXMLVariables& l) { l.GetVariable("d")->SetAttribute("Id", "a"); },
                    {"a", "b", "x"}},
        ArrangeCase{"AnIdRemoved", [](IXMLVariables& l) { l.GetVariable("b")->RemoveAttribute("Id"); },
                    {"d", "", "x"}},
        ArrangeCase{"TheLastMovedFirst", [](IXMLVariables& l) { l.MoveChild(2, 0); }, {"b", "d", "x"}},
        ArrangeCase{"TwoSwapped", [](IXMLVariables& l) { l.MoveChild(1, 0); }, {"b", "d", "x"}},
        ArrangeCase{"ACopyInsertedAndRenamed",
                    [](IXMLVariables& l) {
                        l.InsertCopy(l.GetVariable("b"), 0);
                        l.ChildNodes().front()->SetAttribute("Id", "c");
                    },
                    {"b", "c", "d", "x"}},
        ArrangeCase{"OneDeleted", [](IXMLVariables& l) { l.DeleteVariable("b"); }, {"d", "x"}},
        ArrangeCase{"AllDeletedAndAddedAgain",
                    [](IXMLVariables& l) {
                        l.DeleteAllVariables();
                        l.AddVariable("d");
                        l.AddVariable("b");
                    },
                    {"b", "d"}},
        ArrangeCase{"APassRecycled",
                    [](IXMLVariables& l) {
                        l.BeginRecycling();
                        l.AddVariable("d");
                        l.AddVariable("b");
                        l.EndRecycling();
                    },
                    {"b", "d"}},
        // Past the layer, which tells nothing: a change at an end is still seen.
        ArrangeCase{"TheFirstMovedLastPastTheLayer",
                    [](IXMLVariables& l) { l.Node().append_move(l.Node().first_child()); }, {"b", "d", "x"}}));

// An equal list of Ids that is another list is looked at afresh, and a list that
// holds anything besides elements is walked each time and left as it stands.
TEST(Variables, AnEqualListOfIdsIsLookedAtAfresh)
{
    const QList<QByteArray> ids{"a", "b", "c", "d"};
    List l("<Variables><Variable Id=\"a\"/><Variable Id=\"b\"/><Variable Id=\"c\"/><Variable Id=\"d\"/></Variables>");
    l.root->ArrangeAs(ids);
    // Past the layer and between the ends: only another list of Ids looks again.
    pugi::xml_node n = l.root->Node();
    n.insert_move_before(n.first_child().next_sibling().next_sibling(), n.first_child().next_sibling());
    const QList<QByteArray> copy = QList<QByteArray>(ids.begin(), ids.end());
    ASSERT_NE(copy.constData(), ids.constData());
    l.root->ArrangeAs(copy);
    EXPECT_EQ(ChildIds(*l.root), (std::vector<std::string>{"a", "b", "c", "d"}));

    List mixed("<Variables><Variable Id=\"b\"/>text<Variable Id=\"a\"/></Variables>");
    mixed.root->ArrangeAs(ids);
    mixed.root->ArrangeAs(ids);
    EXPECT_EQ(mixed.doc.SaveToXML(), List("<Variables><Variable Id=\"b\"/>text<Variable Id=\"a\"/></Variables>").doc.SaveToXML());
}
