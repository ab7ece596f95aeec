#include "KalvoErrors.h"
#include "VariableDefinition.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kMixed = QStringLiteral(KALVO_TEST_DATA "/definitions/mixed/");

const char* kNorms =
    "<VariableDefinitionsSet Id=\"Norms\"><VariableDefinitions Id=\"Lateral\">"
    "<VariableDefinitionGroup Id=\"G\">"
    "<VariableDefinition Id=\"v\">"
    "<MeanMaleAdult>80</MeanMaleAdult><MeanFemaleAdult>78</MeanFemaleAdult>"
    "<MeanMale7_16>70 72 74 76 78 80 82 84 86 88</MeanMale7_16>"
    "<MeanFemale7_16>60 62 64 66 68 70 72 74 76 9999</MeanFemale7_16>"
    "<StdMale>2</StdMale><StdFemale></StdFemale>"
    "</VariableDefinition>"
    "<VariableDefinition Id=\"short\"><MeanMale7_16>1 2 3</MeanMale7_16><StdMale>9999</StdMale></VariableDefinition>"
    "<VariableDefinition Id=\"calc\"><Calculation><Method>angle</Method><Point>a</Point><Variable>V</Variable>"
    "<Point>b</Point><Constant>1.5</Constant><Constant>2</Constant></Calculation></VariableDefinition>"
    "</VariableDefinitionGroup></VariableDefinitions></VariableDefinitionsSet>";

struct Norms {
    TXMLDocument doc;
    IXMLVariableDefsPtr lateral;
    Norms()
    {
        doc.RegisterRootClass("VariableDefinitionsSet", MakeNode<TXMLVariableDefsSet>);
        doc.LoadFromXML(QByteArray(kNorms));
        lateral = doc.Root<IXMLVariableDefsSet>()->GetVariableDefs("Lateral");
    }
    IXMLVariableDefPtr Def(const char* id) const { return lateral->GetVariableDef(id); }
};

} // namespace

TEST(VariableDefinition, FolderGivesTheSetsInFileNameOrder)
{
    TXMLVariableDefsSets sets(kMixed);
    EXPECT_EQ(sets.GetSize(), 3);
    EXPECT_EQ(sets.VariableDefsSetNames, QStringList({"First", "Second", "First"}));
    // Two sets named alike: the first loaded answers.
    auto first = sets.GetVariableDefsSet("First");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->GetVariableDefs("Lateral"));
    EXPECT_FALSE(first->GetVariableDefs("Frontal"));
    EXPECT_FALSE(sets.GetVariableDefsSet("Third"));
    EXPECT_EQ(first->GetAction(), nullptr);
}

TEST(VariableDefinition, LookupsFollowDocumentOrder)
{
    TXMLVariableDefsSets sets(kMixed);
    auto first = sets.GetVariableDefsSet("First");
    // The later "VariableDefinitions" of a view wins; it has one empty group.
    auto later = first->GetVariableDefs("Lateral");
    ASSERT_TRUE(later->GetFirst());
    EXPECT_EQ(later->GetFirst()->GetAttribute("Id"), "Other");
    EXPECT_FALSE(later->GetFirst()->GetFirst());
    EXPECT_FALSE(later->GetNext(later->GetFirst()));

    auto second = sets.GetVariableDefsSet("Second")->GetVariableDefs("Lateral");
    auto sna = second->GetVariableDef("s-n-ss");
    ASSERT_TRUE(sna);
    EXPECT_EQ(sna->GetName(), "SNA");
    EXPECT_EQ(sna->GetDescription(), "");
    EXPECT_EQ(sna->Reference(), "");
    EXPECT_EQ(sna->GetCalculation()->GetPointCount(), 4);
    EXPECT_FALSE(second->GetVariableDef("nope"));
}

TEST(VariableDefinition, FirstDefinitionOfAnIdAcrossGroups)
{
    TXMLDocument doc;
    doc.RegisterRootClass("VariableDefinitionsSet", MakeNode<TXMLVariableDefsSet>);
    doc.LoadFromFile(kMixed + "a_set.xml");
    auto set = doc.Root<IXMLVariableDefsSet>();
    // Only the last "Lateral" counts for GetVariableDefs, so walk the first one directly.
    auto defs = std::dynamic_pointer_cast<IXMLVariableDefs>(set->Child(0));
    ASSERT_TRUE(defs);
    EXPECT_EQ(defs->GetVariableDef("x")->GetName(), "Early x");
    auto group = defs->GetFirst();
    EXPECT_EQ(group->GetNext(group->GetFirst())->GetIdentifier(), "y");
    EXPECT_FALSE(group->GetNext(group->GetNext(group->GetFirst())));
    EXPECT_EQ(defs->GetNext(group)->GetAttribute("Id"), "Dental");
}

TEST(VariableDefinition, MeanByAge)
{
    Norms n;
    auto v = n.Def("v");
    struct Case {
        const char* sex;
        double age;
        bool adult;
        double mean;
    };
    const Case cases[] = {
        {"Male", 6.2, false, 70},   {"Male", 7.5, false, 71},    {"Male", 7, false, 70},
        {"Male", 15.25, false, 86.5}, {"Male", 16, false, 88},   {"Male", 16.01, false, 87.96},
        // From 16 to 18 years straight to the adult mean, so that no month steps.
        {"Male", 17, false, 84},    {"Male", 18, false, 80},     {"Male", 31, false, 80},
        {"Female", 17, false, 78},  // no 16-year mean to start from
        {"Male", 9, true, 80},      {"Female", 9, true, 78},     {"", 9, true, 78},
        {"male", 8, false, 62},     {"Female", 15.5, false, 9999}, {"Female", 15, false, 76},
        {"Female", 16, false, 9999},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(v->Mean(c.sex, c.age, c.adult), c.mean) << c.sex << " " << c.age;
    EXPECT_DOUBLE_EQ(v->Mean("Male", std::nan(""), false), 9999);
    EXPECT_DOUBLE_EQ(n.Def("short")->Mean("Female", 9, false), 9999);  // no female norm at all
    EXPECT_THROW(n.Def("short")->Mean("Male", 9, false), EConvertError);
}

TEST(VariableDefinition, Deviation)
{
    Norms n;
    EXPECT_DOUBLE_EQ(n.Def("v")->Deviation("Male", 80, 83), 1.5);
    EXPECT_DOUBLE_EQ(n.Def("v")->Deviation("Female", 80, 83), 9999);  // empty deviation
    EXPECT_DOUBLE_EQ(n.Def("short")->Deviation("Male", 80, 83), 9999);
    EXPECT_DOUBLE_EQ(n.Def("calc")->Deviation("Male", 80, 83), 9999);  // missing
    EXPECT_DOUBLE_EQ(n.Def("v")->Deviation("Male", 9999, 83), 9999);
}

TEST(VariableDefinition, NormsFollowTheirTextsWrittenBeneath)
{
    Norms n;
    const IXMLVariableDefPtr v = n.Def("v");
    EXPECT_DOUBLE_EQ(v->Mean("Male", 20, false), 80);
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 80, 83), 1.5);
    v->ChildNode("MeanMaleAdult")->SetText("81");
    v->Node().child("StdMale").text().set("3");
    EXPECT_DOUBLE_EQ(v->Mean("Male", 20, false), 81);
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 80, 83), 1);
    // Each sex keeps its own numbers.
    EXPECT_DOUBLE_EQ(v->Mean("Female", 20, false), 78);
    v->ChildNode("MeanMaleAdult")->SetText("x");
    EXPECT_THROW(v->Mean("Male", 20, false), EConvertError);
    v->ChildNode("StdMale")->SetText("");
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 80, 83), 9999);
    v->RemoveChild(v->ChildNode("MeanMaleAdult"));
    EXPECT_DOUBLE_EQ(v->Mean("Male", 20, false), 9999);
}

TEST(VariableDefinition, AgeNormRowsReadAsTheirNumbersSplitAtSingleBlanks)
{
    Norms n;
    const IXMLVariableDefPtr v = n.Def("v");
    const auto row = [&](const char* text) {
        v->Node().child("MeanMale7_16").text().set(text);
        return v->Mean("Male", 8.5, false);
    };
    // Blanks around the row do not count, whatever their kind.
    EXPECT_DOUBLE_EQ(row(" \t1 2 3 4 5 6 7 8 9 10\n"), 2.5);
    EXPECT_DOUBLE_EQ(row("1 2.5E1 3 4 5 6 7 8 9 10"), 14);
    EXPECT_DOUBLE_EQ(row("\xC2\xA0" "1 2 3 4 5 6 7 8 9 10" "\xC2\xA0"), 2.5);
    // Other forms of numbers than the program writes are read as any number text is.
    EXPECT_DOUBLE_EQ(row("+1 .5 3 4 5 6 7 8 9 10"), 1.75);
    EXPECT_DOUBLE_EQ(row("1 2 3 4 5 6 7 8 9 10"), 2.5);
    // Two blanks in a row, a blank of another kind, a count other than ten: not ten numbers.
    const char* bad[] = {"1  2 3 4 5 6 7 8 9 10", "1\t2 3 4 5 6 7 8 9 10", "1 2 3 4 5 6 7 8 9",
                         "1 2 3 4 5 6 7 8 9 10 11", "", "1 2 3 4 5 6 7 8 9 x"};
    for (const char* text : bad)
        EXPECT_THROW(row(text), EConvertError) << text;
    // A row written anew beneath after a bad one is read again.
    EXPECT_DOUBLE_EQ(row("70 72 74 76 78 80 82 84 86 88"), 73);
}

TEST(VariableDefinition, APartThatIsNoNumberFailsOnlyWhereItIsNeeded)
{
    Norms n;
    const IXMLVariableDefPtr v = n.Def("v");
    v->Node().child("MeanMaleAdult").text().set("x");
    v->Node().child("StdMale").text().set("y");
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EConvertError& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { v->Mean("Male", 20, false); }), "'x' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(v->Mean("Male", 9, false), 74);
    EXPECT_EQ(message([&] { v->Deviation("Male", 80, 83); }), "'y' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 9999, 83), 9999);
    v->Node().child("MeanMale7_16").text().set("1 2");
    EXPECT_EQ(message([&] { v->Mean("Male", 9, false); }),
              "The norm \"MeanMale7_16\" of \"v\" does not hold ten numbers: '1 2'");
    EXPECT_DOUBLE_EQ(v->Mean("Female", 20, false), 78);
    // The norms read at once give the same, and keep what they read while the texts change beneath.
    const auto* own = dynamic_cast<const TXMLVariableDef*>(v.get());
    ASSERT_TRUE(own);
    const TXMLVariableDef::TSexNorms male = own->SexNorms(true), female = own->SexNorms(false);
    v->Node().child("MeanMaleAdult").text().set("81");
    v->Node().child("MeanFemaleAdult").text().set("77");
    EXPECT_EQ(message([&] { TXMLVariableDef::MeanOf(male, 20, false); }), "'x' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(TXMLVariableDef::MeanOf(female, 20, false), 78);
    EXPECT_DOUBLE_EQ(TXMLVariableDef::MeanOf(female, 8.5, false), 63);
    EXPECT_DOUBLE_EQ(TXMLVariableDef::DeviationOf(female, 78, 80), 9999); // an empty deviation
    EXPECT_DOUBLE_EQ(v->Mean("Male", 20, false), 81);
    EXPECT_DOUBLE_EQ(own->MeanOf(own->SexNorms(false), 20, true), 77);
}

TEST(VariableDefinition, NormsFollowTheirElementsAddedOrRemovedThroughTheLayer)
{
    Norms n;
    const IXMLVariableDefPtr v = n.Def("v");
    const IXMLVariableDefPtr calc = n.Def("calc");
    EXPECT_DOUBLE_EQ(calc->Mean("Male", 20, false), 9999);
    EXPECT_DOUBLE_EQ(calc->Deviation("Male", 80, 83), 9999);
    // A norm that was missing counts once it is added.
    calc->AddChild("MeanMaleAdult")->SetText("90");
    calc->AddChild("StdMale")->SetText("4");
    EXPECT_DOUBLE_EQ(calc->Mean("Male", 20, false), 90);
    EXPECT_DOUBLE_EQ(calc->Deviation("Male", 90, 98), 2);
    // An element of the same name put first is the one that counts.
    EXPECT_DOUBLE_EQ(v->Mean("Female", 8, false), 62);
    v->InsertChild("MeanFemale7_16", 0)->SetText("50 52 54 56 58 60 62 64 66 68");
    EXPECT_DOUBLE_EQ(v->Mean("Female", 8, false), 52);
    v->InsertChild("StdMale", 0)->SetText("1");
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 80, 83), 3);
    // Removed, the one behind it counts again.
    v->RemoveChildAt(0);
    EXPECT_DOUBLE_EQ(v->Deviation("Male", 80, 83), 1.5);
    v->RemoveChildAt(0);
    EXPECT_DOUBLE_EQ(v->Mean("Female", 8, false), 62);
}

TEST(VariableDefinition, TheCalculationFollowsChangesOfTheDefinition)
{
    Norms n;
    const IXMLVariableDefPtr def = n.Def("calc");
    const IXMLCalculationPtr first = def->GetCalculation();
    ASSERT_TRUE(first);
    def->RemoveChild(first);
    EXPECT_FALSE(def->GetCalculation());
    def->AddChild("Calculation");
    ASSERT_TRUE(def->GetCalculation());
    EXPECT_NE(def->GetCalculation().get(), first.get());
    EXPECT_EQ(def->GetCalculation()->GetPointCount(), 0);
}

TEST(VariableDefinition, CalculationOperandsCountByKind)
{
    Norms n;
    auto c = n.Def("calc")->GetCalculation();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetMethod(), "angle");
    EXPECT_EQ(c->GetPointCount(), 2);
    EXPECT_EQ(c->GetPoint(0), "a");
    EXPECT_EQ(c->GetPoint(1), "b");
    EXPECT_EQ(c->GetPointNode(1).get(), c->Child(3).get());
    EXPECT_EQ(c->GetPoint(5), "");
    EXPECT_EQ(c->GetPointNode(5), nullptr);
    EXPECT_EQ(c->GetVariableCount(), 1);
    EXPECT_EQ(c->GetVariable(0), "V");
    EXPECT_EQ(c->GetVariable(1), "");
    EXPECT_EQ(c->GetConstantCount(), 2);
    EXPECT_EQ(c->GetConstant(1), "2");
    EXPECT_EQ(c->GetConstant(3), "0");
    EXPECT_EQ(c->GetConstantNode(3), nullptr);
    EXPECT_EQ(c->GetConstant(-1), "0");
}

TEST(VariableDefinition, MalformedFileStopsTheLoadingNamingFileAndLine)
{
    try {
        TXMLVariableDefsSets sets(QStringLiteral(KALVO_TEST_DATA "/definitions/broken/"));
        FAIL() << "no parse error";
    } catch (const EXMLParseError& e) {
        EXPECT_TRUE(e.FileName().endsWith("b_bad.xml")) << e.FileName().toStdString();
        EXPECT_EQ(e.Line(), 4);
    }
}

TEST(VariableDefinition, MissingOrEmptyFolderGivesNoSets)
{
    QTemporaryDir empty;
    EXPECT_EQ(TXMLVariableDefsSets(empty.path()).GetSize(), 0);
    EXPECT_EQ(TXMLVariableDefsSets(empty.path() + "/none/").GetSize(), 0);
}
