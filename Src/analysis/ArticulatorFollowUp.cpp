#include "ArticulatorFollowUp.h"

#include "Point.h"
#include "RecipeSteps.h"
#include "Simulation.h"
#include "SimulationContext.h"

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

void WriteBackPass(TSimulationContext& C, const IXMLPointDataPtr& lateral, const IXMLPointDataPtr& articulator,
                   const QString& refDir, const QString& resDir)
{
    const QString base = QStringLiteral("UpperMain2.cisi"), refBase = QStringLiteral("larisi");
    for (const TWriteBack& w : WriteBacks())
        C.Simulation->RelokMCrossXY(articulator, w.Results, base, resDir, lateral, w.Sources, refBase, refDir);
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
    if (molar)
        C.Simulation->RelokMXY(lateral, planned, Id("isi"), Id("csm"), Id("laisi2"), Id("lacsm2"));
    C.Simulation->RelokMXY(lateral, planned, Id("isi"), Id("sdr"), Id("laisi2"), Id("lasdr2"));

    if (molar)
        WriteBackPass(C, lateral, articulator, Id("larcsm"), Id("UpperMain2.ccsm"));
    WriteBackPass(C, lateral, articulator, Id("larsdr"), Id("UpperMain2.csdr"));

    // The upper member of the articulator: the SAM II frame is the shorter one.
    const double H = articulator->GetArticulatorType() == QLatin1String("SAMII") ? 9200 : 10700;
    articulator->GetCalculatedPointSafe(Id("Frame.p4"))->SetXY(0, H);
    articulator->GetCalculatedPointSafe(Id("Frame.p5"))->SetXY(12300, H);
    articulator->GetCalculatedPointSafe(Id("Frame.p6"))->SetXY(12300, 0);
}
