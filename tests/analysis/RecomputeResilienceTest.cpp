// A patient with one stored value that the recomputation cannot use: the pass
// reports that stage or simulation and recomputes all the others as if the
// damage were not there.

#include "DemoPatient.h"
#include "KalvoErrors.h"
#include "document/FakeAnalysis.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

QString DamagedPath(const char* file) { return QStringLiteral(KALVO_TEST_DATA "/patients-damaged/") + file; }

// Every element under node with its attributes and text, keyed by its path of
// element names (with the "Id" of landmarks and variables, and a count for
// siblings of the same name and Id), so that two trees compare element by element.
void Elements(const IXMLNodePtr& node, const QString& path, std::map<QString, QString>& out)
{
    QString value;
    for (const QString& name : node->AttributeNames())
        value += name + "=" + node->GetAttribute(name) + " ";
    out[path] = value + "text=" + (node->ChildCount() == 0 ? node->Text() : QString());
    std::map<QString, int> seen;
    for (const IXMLNodePtr& c : node->ChildNodes()) {
        QString key = c->NodeName();
        if (c->HasAttribute("Id"))
            key += "[" + c->GetAttribute("Id") + "]";
        const int n = seen[key]++;
        Elements(c, path + "/" + key + (n ? QString("#%1").arg(n) : QString()), out);
    }
}

// The elements of each stage and simulation, by their identifier ("Stage2").
std::map<QString, std::map<QString, QString>> DataSets(const TDemoPatient& p)
{
    std::map<QString, std::map<QString, QString>> out;
    for (const IXMLStagePtr& s : p.Stages())
        Elements(s, "", out[s->Identifier()]);
    for (const IXMLSimulationPtr& s : p.Simulations())
        Elements(s, "", out[s->Identifier()]);
    return out;
}

struct TDamageCase {
    const char* file;
    // What the recomputation reports for the damage, each exactly once.
    QStringList failures;
    // What the damage changes, as identifiers of stages and simulations ("Stage2"),
    // or as paths below one ("Stage2/Lateral/CalculatedPoints/Point[tp3]"): the
    // damaged one and what reads it. Everything else must come out as from the
    // undamaged document.
    QStringList changed;
    bool Changed(const QString& place, const QString& path) const
    {
        for (const QString& c : changed)
            if (c == place || (place + path).startsWith(c + "/") || place + path == c)
                return true;
        return false;
    }
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.file; }

class RecomputeResilienceTest : public ::testing::TestWithParam<TDamageCase> {
protected:
    static TShippedDefinitions& Shipped()
    {
        static TShippedDefinitions shipped;
        return shipped;
    }
    static TDemoPatient& Undamaged()
    {
        static TDemoPatient undamaged(Shipped(), DamagedPath("Undamaged.k4xd"));
        return undamaged;
    }
    // The paths of the elements that a second UpdateAll of p adds, removes or changes.
    static std::set<QString> SecondPassChanges(TDemoPatient& p, QStringList& messages)
    {
        std::map<QString, QString> first, second;
        Elements(p.patient, "", first);
        p.patient->UpdateAll(Shipped().vdefs, Shipped().sc, Shipped().pss, messages);
        Elements(p.patient, "", second);
        std::set<QString> changes;
        for (const auto& [path, value] : first)
            if (!second.count(path) || second.at(path) != value)
                changes.insert(path);
        for (const auto& [path, value] : second)
            if (!first.count(path))
                changes.insert(path);
        return changes;
    }
    // A freshly opened document settles only in the second pass: landmarks that the
    // first pass creates may change their order, and "Z" elements of 0 may appear.
    static const std::set<QString>& UndamagedSecondPassChanges()
    {
        static const std::set<QString> changes = [] {
            TDemoPatient undamaged(Shipped(), DamagedPath("Undamaged.k4xd"));
            QStringList messages;
            return SecondPassChanges(undamaged, messages);
        }();
        return changes;
    }
};

bool HasLandmarkSet(const IXMLDataSetPtr& dataSet)
{
    for (const QString& view : AnalysisNames())
        if (dataSet->HasChildNode(view))
            return true;
    return false;
}

TEST_P(RecomputeResilienceTest, ReportsTheDamageOnceAndRecomputesEverythingElse)
{
    const TDamageCase& c = GetParam();
    const TDemoPatient& undamaged = Undamaged();
    TDemoPatient damaged(Shipped(), DamagedPath(c.file));

    for (const QString& failure : c.failures)
        EXPECT_EQ(damaged.messages.count(failure), 1) << failure.toStdString();
    for (const QString& m : damaged.messages)
        EXPECT_TRUE(c.failures.contains(m) || undamaged.messages.contains(m)) << m.toStdString();

    const auto expected = DataSets(undamaged);
    const auto actual = DataSets(damaged);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [place, elements] : expected) {
        if (c.changed.contains(place))
            continue;
        ASSERT_TRUE(actual.count(place)) << place.toStdString();
        const auto& got = actual.at(place);
        for (const auto& [path, value] : elements) {
            if (c.Changed(place, path))
                continue;
            const auto it = got.find(path);
            EXPECT_TRUE(it != got.end() && it->second == value)
                << place.toStdString() << path.toStdString() << ": " << value.toStdString() << " became "
                << (it == got.end() ? std::string("nothing") : it->second.toStdString());
        }
        for (const auto& [path, value] : got)
            EXPECT_TRUE(c.Changed(place, path) || elements.count(path)) << place.toStdString() << path.toStdString();
    }
    // A simulation whose run failed is left without sets rather than half-run.
    for (const IXMLSimulationPtr& s : damaged.Simulations()) {
        if (c.failures.filter(s->Identifier() + ", step ").size()) {
            EXPECT_FALSE(HasLandmarkSet(s)) << s->Identifier().toStdString();
        }
    }

    // The pass is repeatable: a second one reports the same and changes nothing
    // that it does not change on the undamaged document too.
    QStringList again;
    const std::set<QString> changes = SecondPassChanges(damaged, again);
    EXPECT_EQ(again, damaged.messages);
    for (const QString& path : changes)
        EXPECT_TRUE(UndamagedSecondPassChanges().count(path)) << path.toStdString();

    // Run on its own, for a caller that shows the error at once, a failing
    // simulation still raises the error that the whole pass reported.
    for (const IXMLSimulationPtr& s : damaged.Simulations()) {
        const QStringList failure = c.failures.filter(s->Identifier() + ", step ");
        if (failure.isEmpty()) {
            EXPECT_NO_THROW(damaged.patient->UpdateSimulation(s, Shipped().sc, Shipped().pss));
            continue;
        }
        try {
            damaged.patient->UpdateSimulation(s, Shipped().sc, Shipped().pss);
            ADD_FAILURE() << s->Identifier().toStdString() << " raised nothing";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), failure.front());
        }
    }
}

const TDamageCase kCases[] = {
    {"GrowthTypeEmpty.k4xd",
     {"Simulation1, step PrepareGrowth: '' is not a valid floating point value"},
     {"Simulation1"}},
    {"PeriodAbc.k4xd", {"Simulation2, step PrepareGrowth: 'abc' is not a valid floating point value"}, {"Simulation2"}},
    // A coordinate that is no whole number reads as not digitized: no failure, the
    // stage and the simulation built on it go without that landmark.
    {"CoordinateX.k4xd", {}, {"Stage2", "Simulation3"}},
    // The surgical run writes its working projection "tp3" into its reference stage;
    // without the run the stage lacks it.
    {"Reference1X.k4xd",
     {"Simulation3, step Reference1: 'x' is not a valid integer value"},
     {"Simulation3", "Stage2/Lateral/CalculatedPoints/Point[tp3]"}},
    // The stage stops at its articulator; the simulation copying that articulator fails too.
    {"PinHeightAbc.k4xd",
     {"Stage2, step UpdateArticulator: 'abc' is not a valid floating point value",
      "Simulation3, step PrepareGrowth: 'abc' is not a valid floating point value"},
     {"Stage2", "Simulation3"}},
};

INSTANTIATE_TEST_SUITE_P(Damaged, RecomputeResilienceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return QString(info.param.file).section('.', 0, 0).toStdString(); });

// A simulation whose run builds its "Lateral" set and then fails as its
// "Description" says: "project" with one of the project's errors, "other" with
// another error, anything else not at all.
class TFailingSimulation : public TFakeSimulation {
public:
    void Simulate(const IXMLStagePtr&, const IXMLStagePtr&, const QString&, const QString&,
                  const IXMLSimulationConstantsPtr&, const IXMLPredefinedStructuresPtr&) override
    {
        AddChild("Lateral");
        if (ChildText("Description") == "project")
            throw EKalvoError(Identifier() + ", step SimulateGrowth: failed");
        if (ChildText("Description") == "other")
            throw std::logic_error("not the project's");
    }
};

struct TFailingDoc {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    // Stage 1 with a "Lateral" set, and one simulation of it per description.
    TFailingDoc(const QString& keywords, const QStringList& descriptions, const QString& reference1 = "1")
    {
        RegisterAnalysisClasses();
        TXMLClassRegistry::Register("Simulation", MakeNode<TFailingSimulation>);
        RegisterPatientRoot(doc);
        QString simulations;
        for (int i = 0; i < descriptions.size(); ++i)
            simulations += QString("<Simulation><No>%1</No><Reference1>%2</Reference1><Reference2>None</Reference2>"
                                   "<Description>%3</Description><Frontal/></Simulation>")
                               .arg(i + 1)
                               .arg(reference1, descriptions[i]);
        doc.LoadFromXML(QString("<Patient><MainData><Keywords>%1</Keywords></MainData><Stages><Stage><No>1</No>"
                                "<Lateral><Points/><CalculatedPoints/></Lateral></Stage></Stages>"
                                "<Simulations>%2</Simulations></Patient>")
                            .arg(keywords, simulations));
        patient = doc.Root<IXMLPatient>();
    }
    IXMLNodePtr Simulation(int i) const { return patient->Simulations()->Child(i); }
};

TEST(RecomputeResilience, AFailedRunIsReportedAndLeavesItsSimulationWithoutSets)
{
    TFailingDoc d("", {"project", "fine"});
    QStringList messages;
    d.patient->UpdateAll(nullptr, nullptr, nullptr, messages);
    EXPECT_EQ(messages, QStringList({"Simulation1, step SimulateGrowth: failed"}));
    EXPECT_FALSE(d.Simulation(0)->HasChildNode("Lateral"));
    EXPECT_TRUE(d.Simulation(1)->HasChildNode("Lateral"));
}

TEST(RecomputeResilience, ErrorsThatAreNotTheProjectsPassThrough)
{
    TFailingDoc d("", {"other"});
    QStringList messages;
    EXPECT_THROW(d.patient->UpdateAll(nullptr, nullptr, nullptr, messages), std::logic_error);
}

// A statistics group's mean patient keeps its stored simulation sets, also when
// the reference of one cannot be read.
TEST(RecomputeResilience, AMeanPatientKeepsTheStoredSetsOfAnUnreadableReference)
{
    TFailingDoc d("Statistics Mean", {"fine"}, "x");
    QStringList messages;
    d.patient->UpdateAll(nullptr, nullptr, nullptr, messages);
    EXPECT_EQ(messages, QStringList({"Simulation1, step Reference1: 'x' is not a valid integer value"}));
    EXPECT_TRUE(d.Simulation(0)->HasChildNode("Frontal"));
}

} // namespace
