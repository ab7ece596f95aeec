#include "ArticulatorFollowUp.h"

#include "MathLib.h"
#include "Point.h"
#include "RecipeSteps.h"
#include "Simulation.h"
#include "SimulationContext.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString& Id(const char* s) { return LiteralId(s); }

QStringList Planned(const QStringList& ids)
{
    QStringList result;
    for (const QString& id : ids)
        result << QStringLiteral("la") + id + QLatin1Char('2');
    return result;
}

// The lateral landmarks whose planned copies follow the simulated jaws.
const QStringList& FollowingPoints()
{
    static const QStringList ids{"isi", "asi", "sdr",  "sdrl", "csm", "msm", "rsm", "pm",  "pml",  "pal",
                                 "ss",  "sp",  "mx1",  "mx2",  "mx1l", "mx2l", "pr", "crs", "iii", "aii",
                                 "idr", "idrl", "cim", "mim",  "rim", "mla", "mlal", "gn",  "pgn",  "pg",
                                 "spg", "sm",  "sym",  "ma1",  "ma2", "ma1l", "ma2l", "id", "cri",  "syc"};
    return ids;
}

// The planned copies of FollowingPoints.
const QStringList& PlannedFollowingPoints()
{
    static const QStringList ids = Planned(FollowingPoints());
    return ids;
}

// One cross relocation: lateral ids and the articulator group of each, with the
// articulator's results and the lateral planned copies they come from, made once.
struct TWriteBack {
    QStringList Ids;
    QStringList Groups;
    QStringList Results;
    QStringList Sources;
    void Complete()
    {
        for (qsizetype i = 0; i < Ids.size(); ++i)
            Results << Groups[i] + QStringLiteral(".c") + Ids[i];
        Sources = Planned(Ids);
    }
};

TWriteBack InGroup(const char* group, const QStringList& ids)
{
    TWriteBack w{ids, {}, {}, {}};
    for (qsizetype i = 0; i < ids.size(); ++i)
        w.Groups << Id(group);
    return w;
}

// The four write-backs, in their order; the last one also rewrites the base landmarks of
// the upper member, so a later pass starts from them.
const std::vector<TWriteBack>& WriteBacks()
{
    static const std::vector<TWriteBack> all = [] {
        std::vector<TWriteBack> w;
        w.push_back(InGroup("UpperMain2", {"ftu", "ftul", "pm", "pml", "pal", "ss", "sp", "mx1", "mx2", "mx1l",
                                           "mx2l", "pr", "crs"}));
        w.push_back(InGroup("LowerMain2", {"iii", "idr", "idrl", "cim", "aii", "rim", "mim"}));
        w.push_back(InGroup("LowerMain2", {"fgo", "fgol", "mla", "mlal", "gn", "pgn", "pg", "spg", "sm", "sym", "ma1",
                                           "ma2", "ma1l", "ma2l", "id", "cri", "syc"}));
        TWriteBack last;
        const QStringList split{"csc", "csp", "cscl", "cspl"};
        for (const char* id : {"isi", "sdr", "sdrl", "csc", "csp", "cscl", "cspl", "csm", "asi", "rsm", "msm", "xci",
                               "xcs", "xdi", "xds", "xcil", "xcsl", "xdil", "xdsl"}) {
            last.Ids << Id(id);
            last.Groups << Id(split.contains(Id(id)) ? "UpperSplit2" : "UpperMain2");
        }
        w.push_back(last);
        for (TWriteBack& each : w)
            each.Complete();
        return w;
    }();
    return all;
}

// One landmark a write-back pass writes into the articulator, and where.
using TCarriedTo = TXMLDataSet::TRelocated;

// What a write-back pass writes, in its order: the lateral planned copies carried
// from the lateral line "larisi"-refDir onto the articulator's line from
// "UpperMain2.cisi" to resDir. Nothing when one of the four is missing; a
// landmark the lateral set lacks is skipped. The pass writes none of the four
// before its last write-back has worked out its carry, so one carry serves all.
std::vector<TCarriedTo> PlanPass(const IXMLPointData& lateral, const IXMLPointData& articulator,
                                 const QString& refDir, const QString& resDir)
{
    std::vector<TCarriedTo> plan;
    const auto move =
        TXMLDataSet::CrossMove(articulator, Id("UpperMain2.cisi"), resDir, lateral, Id("larisi"), refDir);
    if (!move)
        return plan;
    for (const TWriteBack& w : WriteBacks())
        for (qsizetype i = 0; i < w.Sources.size(); ++i)
            if (double x, y; TXMLDataSet::CarriedXY(lateral, w.Sources[i], *move, x, y))
                plan.push_back({&w.Results[i], x, y});
    return plan;
}

// Writes the planned landmarks for which take says so, in the plan's order.
template <class Take>
void WritePlan(IXMLPointData& articulator, const std::vector<TCarriedTo>& plan, Take take)
{
    for (const TCarriedTo& c : plan)
        if (take(c))
            articulator.SetCalculatedXY(*c.Id, c.X, c.Y);
}

// The write-back along the molar "csm" (with molar only), then the one along
// "sdr". The second writes over every landmark the first writes, from the same
// lateral copies, so of the first only the two landmarks the second's line
// starts from count, "UpperMain2.cisi" and "UpperMain2.csdr". The rest of the
// first is still written where the second leaves it (the second has no line, or
// empties a landmark), and the whole of the first where it would empty a
// landmark or make the element of one of the two, so that no element is made in
// another order.
void WriteBackPasses(IXMLPointData& lateral, IXMLPointData& articulator, bool molar)
{
    const QString &cisi = Id("UpperMain2.cisi"), &csdr = Id("UpperMain2.csdr");
    const auto isBase = [&](const TCarriedTo& c) { return *c.Id == cisi || *c.Id == csdr; };
    const std::vector<TCarriedTo> first =
        molar ? PlanPass(lateral, articulator, Id("larcsm"), Id("UpperMain2.ccsm")) : std::vector<TCarriedTo>();
    const bool basesOnly =
        TXMLDataSet::AllFinite(first) && std::all_of(first.begin(), first.end(), [&](const TCarriedTo& c) {
            return !isBase(c) || articulator.GetCalculatedPoint(*c.Id);
        });
    WritePlan(articulator, first, [&](const TCarriedTo& c) { return !basesOnly || isBase(c); });
    const std::vector<TCarriedTo> second = PlanPass(lateral, articulator, Id("larsdr"), csdr);
    if (basesOnly && (second.empty() || !TXMLDataSet::AllFinite(second)))
        WritePlan(articulator, first, [&](const TCarriedTo& c) { return !isBase(c); });
    WritePlan(articulator, second, [](const TCarriedTo&) { return true; });
}

} // namespace

const QStringList& PresurgicalPoints()
{
    static const QStringList ids{"isi", "asi", "sp", "nl", "nl1", "nl1l", "ss", "pal"};
    return ids;
}

void StorePresurgicalPoints(TSimulationContext& C)
{
    const IXMLPointDataPtr lateral = C.SimLateral();
    if (!lateral)
        return;
    QStringList copies;
    for (const QString& id : PresurgicalPoints()) {
        copies << QStringLiteral("ps") + id;
        lateral->AssignPoint(copies.last(), id);
    }
    if (!C.Simulation->Articulator() && C.Simulation->GetTreatmentScenario() == QLatin1String("Ortho+Surgical"))
        C.Simulation->RelokMXY(lateral, copies, Id("nl2"), Id("oxmi"), Id("nl1"), Id("oxni"));
}

void UpdateArticulatorFromLateral(TSimulationContext& C)
{
    const IXMLPointDataPtr lateral = C.SimLateral();
    const IXMLArticulatorDataPtr articulator = C.Simulation->Articulator();
    if (!lateral || !articulator)
        return;
    lateral->AssignPoint(Id("larisi"), Id("laisi2"));
    lateral->AssignPoint(Id("larsdr"), Id("lasdr2"));
    lateral->AssignPoint(Id("larcsm"), Id("lacsm2"));

    const QStringList& planned = PlannedFollowingPoints();
    const bool molar = lateral->GetPointExists(Id("lacsm2"));
    const TXMLDataSet::TRelokLines alongSdr{Id("isi"), Id("sdr"), Id("laisi2"), Id("lasdr2")};
    if (molar)
        C.Simulation->RelokMXYTwice(lateral, planned, {Id("isi"), Id("csm"), Id("laisi2"), Id("lacsm2")}, alongSdr);
    else
        C.Simulation->RelokMXY(lateral, planned, alongSdr.ResBase, alongSdr.ResDir, alongSdr.RefBase, alongSdr.RefDir);

    WriteBackPasses(*lateral, *articulator, molar);

    // The upper member of the articulator: the SAM II frame is the shorter one.
    const double H = articulator->GetArticulatorType() == QLatin1String("SAMII") ? 9200 : 10700;
    articulator->GetCalculatedPointSafe(Id("Frame.p4"))->SetXY(0, H);
    articulator->GetCalculatedPointSafe(Id("Frame.p5"))->SetXY(12300, H);
    articulator->GetCalculatedPointSafe(Id("Frame.p6"))->SetXY(12300, 0);
}
