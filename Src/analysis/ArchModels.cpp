#include "ArchModels.h"

#include "CatenaryFit.h"
#include "MathLib.h"
#include "Point.h"
#include "RecipeSteps.h"
#include "Simulation.h"
#include "SimulationContext.h"
#include "SimulationFrames.h"

namespace {

const QString& Id(const char* s) { return LiteralId(s); }

struct TXY {
    double x = 0, y = 0;
};

bool ReadXY(const IXMLPointDataPtr& set, const QString& id, TXY& p)
{
    const IXMLPointPtr point = set->GetPoint(id);
    if (!point || !point->GetExists())
        return false;
    p = {point->GetX(), point->GetY()};
    return true;
}

void WriteXY(const IXMLPointDataPtr& set, const QString& id, const TXY& p)
{
    set->GetCalculatedPointSafe(id)->SetXY(p.x, p.y);
}

// The ids of one side's teeth 1 to 6 ("l3") and of their mesial and distal points
// ("l3m", "l3d").
struct TSideTeeth {
    QString Tooth[7], Mesial[7], Distal[7];
};

TSideTeeth MakeSideTeeth(QChar side)
{
    TSideTeeth ids;
    for (int n = 1; n <= 6; ++n) {
        ids.Tooth[n] = side + QString::number(n);
        ids.Mesial[n] = ids.Tooth[n] + QLatin1Char('m');
        ids.Distal[n] = ids.Tooth[n] + QLatin1Char('d');
    }
    return ids;
}

// Made once for 'l' and 'r': every simulation places both sides of both arches.
const TSideTeeth& SideTeeth(QChar side, TSideTeeth& other)
{
    static const TSideTeeth left = MakeSideTeeth(QLatin1Char('l')), right = MakeSideTeeth(QLatin1Char('r'));
    if (side == QLatin1Char('l'))
        return left;
    if (side == QLatin1Char('r'))
        return right;
    other = MakeSideTeeth(side);
    return other;
}

// The extraction list the statuses of Arch's teeth are read from; null when the
// simulation, its "ArchChange" frame or the list is missing.
IXMLExtractionsSubFramePtr ExtractionList(const TSimulationContext& C, const IXMLPointDataPtr& Arch)
{
    const IXMLArchChangeFramePtr frame = C.Simulation ? C.Simulation->GetArchChange() : nullptr;
    if (!frame)
        return nullptr;
    const bool upper = Arch && Arch->NodeName() == QLatin1String("UpperArch");
    return upper ? frame->GetUpperExtractions() : frame->GetLowerExtractions();
}

QString ToothStatus(const IXMLExtractionsSubFramePtr& list, const QString& Tooth)
{
    if (!list || !list->ChildNode(Tooth))
        return QStringLiteral("Erupted");
    return list->GetTooth(Tooth);
}

// The statuses of a side's teeth 2 to 5 (index = tooth number). Placing a side
// asks each of them twice, for its width and for its removal, and placing the
// teeth leaves the list as it is, so the list is looked up once for all of them.
struct TSideStatuses {
    QString Of[6];
};

TSideStatuses SideStatuses(const TSimulationContext& C, const IXMLPointDataPtr& Arch, const TSideTeeth& teeth)
{
    const IXMLExtractionsSubFramePtr list = ExtractionList(C, Arch);
    TSideStatuses statuses;
    for (int t = 2; t <= 5; ++t)
        statuses.Of[t] = ToothStatus(list, teeth.Tooth[t]);
    return statuses;
}

TArchToothWidths WidthsWithMissing(const TSimulationContext& C, const IXMLPointDataPtr& Arch, QChar Side,
                                   const TSideStatuses& statuses)
{
    TArchToothWidths w = GetArchToothWidth(C, Arch, ArchToothWidthIds(Side));
    double* widths[4] = {&w.W2, &w.W3, &w.W4, &w.W5};
    for (int t = 2; t <= 5; ++t)
        if (statuses.Of[t] == QLatin1String("Missing"))
            *widths[t - 2] = 0;
    return w;
}

void DeleteToothUnlessErupted(const IXMLPointDataPtr& Arch, const QString& status, const QString& Mesial,
                              const QString& Distal)
{
    if (status == QLatin1String("Erupted"))
        return;
    if (const IXMLPointsPtr calculated = Arch->CalculatedPoints()) {
        calculated->DeletePoint(Mesial);
        calculated->DeletePoint(Distal);
    }
}

// What differs between the upper and the lower model.
struct TArchModel {
    QString Name;
    // Transverse stimulation applies to the upper arch only.
    bool Stimulated;
    // The sign of the patient's left in the model's X (the lower model is mirrored).
    double LeftSign;
    // Landmarks carried with teeth 3, 4 and 6 on the left and the right side.
    const char* LeftCarried[3];
    const char* RightCarried[3];
};

const TArchModel kUpperModel{Id("UpperArch"), true, 1.0, {"L3C", "LPF", "L6F"}, {"R3C", "RPF", "R6F"}};
const TArchModel kLowerModel{Id("LowerArch"), false, -1.0, {"L3C", "LPC", "L6C"}, {"R3C", "RPC", "R6C"}};

// Teeth 1 to 6 of one side set along the arch form through the canine and molar points.
void PlaceSide(const TSimulationContext& C, const IXMLPointDataPtr& arch, const IXMLPointDataPtr& ref, QChar side,
               double sign, const TXY& canine, const TXY& molar, double limY, double s, const char* const carried[3])
{
    TSideTeeth other;
    const TSideTeeth& teeth = SideTeeth(side, other);
    const auto tooth = [&teeth](int n, char end) -> const QString& {
        return end == 'm' ? teeth.Mesial[n] : teeth.Distal[n];
    };
    double a = 0, b = 0;
    FitCatenaryKept(canine.x, canine.y + s, molar.x, molar.y + s, a, b);
    double X = 0, Y = limY;
    PlaceMeasuredArchToothAt(X, Y, arch, sign, a, b, s, tooth(1, 'm'), tooth(1, 'd'), ref);
    const TSideStatuses statuses = SideStatuses(C, arch, teeth);
    const TArchToothWidths w = WidthsWithMissing(C, arch, side, statuses);
    const auto relok = [&](const char* id, int n) {
        C.Simulation->RelokXY(arch, ref, Id(id), tooth(n, 'm'), tooth(n, 'd'));
    };
    PlaceArchToothWithWidth(X, Y, arch, sign, a, b, s, tooth(2, 'm'), tooth(2, 'd'), w.W2);
    PlaceArchToothWithWidth(X, Y, arch, sign, a, b, s, tooth(3, 'm'), tooth(3, 'd'), w.W3);
    relok(carried[0], 3);
    PlaceArchToothWithWidth(X, Y, arch, sign, a, b, s, tooth(4, 'm'), tooth(4, 'd'), w.W4);
    relok(carried[1], 4);
    PlaceArchToothWithWidth(X, Y, arch, sign, a, b, s, tooth(5, 'm'), tooth(5, 'd'), w.W5);
    PlaceMeasuredArchToothAt(X, Y, arch, sign, a, b, s, tooth(6, 'm'), tooth(6, 'd'), ref);
    relok(carried[2], 6);
    for (int n = 2; n <= 5; ++n)
        DeleteToothUnlessErupted(arch, statuses.Of[n], tooth(n, 'm'), tooth(n, 'd'));
}

void UpdateArchModel(TSimulationContext& C, const TArchModel& model)
{
    const IXMLPointDataPtr arch = C.Simulation->GetAnalysis(model.Name);
    if (!arch)
        return;
    TXY lim, lcm, lmm, rcm, rmm;
    if (!ReadXY(arch, Id("LIM"), lim) || !ReadXY(arch, Id("LCM"), lcm) || !ReadXY(arch, Id("LMM"), lmm)
        || !ReadXY(arch, Id("RCM"), rcm) || !ReadXY(arch, Id("RMM"), rmm))
        return;
    const IXMLPointDataPtr ref = C.Reference1 ? C.Reference1->GetAnalysis(model.Name) : nullptr;

    lim.x = 0;
    // Widening: the patient's left moves by +LeftSign in X, the right by -LeftSign.
    const double left = model.LeftSign;
    if (model.Stimulated) {
        const double T = C.Orthopaedics()->GetMaxTransStim();
        lcm.x += left * 33 * T;
        lmm.x += left * 50 * T;
        rcm.x -= left * 33 * T;
        rmm.x -= left * 50 * T;
    }
    const double E = C.ArchesExpansion;
    lcm.x += left * 50 * E;
    lmm.x += left * 50 * E;
    rcm.x -= left * 50 * E;
    rmm.x -= left * 50 * E;
    const double s = -lim.y;

    const TXY canine{(lcm.x - rcm.x) / 2, (lcm.y + rcm.y) / 2};
    const TXY molar{(lmm.x - rmm.x) / 2, (lmm.y + rmm.y) / 2};
    WriteXY(arch, Id("LIM"), lim);
    WriteXY(arch, Id("LCM"), canine);
    WriteXY(arch, Id("LMM"), molar);
    WriteXY(arch, Id("RCM"), {-canine.x, canine.y});
    WriteXY(arch, Id("RMM"), {-molar.x, molar.y});

    PlaceSide(C, arch, ref, 'l', left, canine, molar, lim.y, s, model.LeftCarried);
    PlaceSide(C, arch, ref, 'r', -left, {-canine.x, canine.y}, {-molar.x, molar.y}, lim.y, s, model.RightCarried);

    arch->AssignPoint(Id("LMM"), Id("l6m"));
    arch->AssignPoint(Id("LCM"), Id("l3m"));
    arch->AssignPoint(Id("RMM"), Id("r6m"));
    arch->AssignPoint(Id("RCM"), Id("r3m"));
}

} // namespace

QString GetToothStatus(const TSimulationContext& C, const QString& Tooth, const IXMLPointDataPtr& Arch)
{
    return ToothStatus(ExtractionList(C, Arch), Tooth);
}

void DeleteToothIfNotErupted(const TSimulationContext& C, const QString& Tooth, const QString& Mesial,
                             const QString& Distal, const IXMLPointDataPtr& Arch)
{
    if (Arch)
        DeleteToothUnlessErupted(Arch, GetToothStatus(C, Tooth, Arch), Mesial, Distal);
}

TArchToothWidths GetArchToothWidthsWithMissing(const TSimulationContext& C, const IXMLPointDataPtr& Arch, QChar Side)
{
    TSideTeeth other;
    return WidthsWithMissing(C, Arch, Side, SideStatuses(C, Arch, SideTeeth(Side, other)));
}

void PlaceArchToothWithWidth(double& X, double& Y, const IXMLPointDataPtr& Arch, double Side, double A, double B,
                             double S, const QString& First, const QString& Second, double Width)
{
    if (!Arch)
        return;
    WriteXY(Arch, First, {X, Y});
    double x = X, y = Y;
    CatenaryPointAtDistance(A, B, S, Side, X, Y, Width, x, y);
    X = x;
    Y = y;
    WriteXY(Arch, Second, {X, Y});
}

void PlaceMeasuredArchTooth(double& X, double& Y, const IXMLPointDataPtr& Arch, double Side, double A, double B,
                            double S, const QString& First, const QString& Second, const IXMLPointDataPtr& Ref,
                            const QString& RefFirst, const QString& RefSecond)
{
    if (!Ref || !Ref->GetPointExists(RefFirst) || !Ref->GetPointExists(RefSecond))
        return;
    PlaceArchToothWithWidth(X, Y, Arch, Side, A, B, S, First, Second, Ref->GetLength(RefFirst, RefSecond));
}

void PlaceMeasuredArchToothAt(double& X, double& Y, const IXMLPointDataPtr& Arch, double Side, double A, double B,
                              double S, const QString& First, const QString& Second, const IXMLPointDataPtr& Ref)
{
    PlaceMeasuredArchTooth(X, Y, Arch, Side, A, B, S, First, Second, Ref, First, Second);
}

void UpdateUpperArchModel(TSimulationContext& C) { UpdateArchModel(C, kUpperModel); }

void UpdateLowerArchModel(TSimulationContext& C) { UpdateArchModel(C, kLowerModel); }

void PlaceUpperShadowMolars(TSimulationContext& C)
{
    const IXMLPointDataPtr lateral = C.SimLateral();
    const IXMLPointDataPtr arch = C.Simulation->UpperArch();
    if (!lateral || !arch)
        return;
    // Without the left molar the right one stands for both sides.
    const bool leftMolar = lateral->GetPointExists(Id("msml")) && lateral->GetPointExists(Id("csml"));
    arch->PlaceShadowToothOnArch(1.0, lateral, Id("isi"), Id(leftMolar ? "msml" : "msm"), Id("isi"),
                                 Id(leftMolar ? "csml" : "csm"), Id("LIM"), Id("LCM"), Id("LMM"), Id("l6m"),
                                 Id("l6d"), Id("lal6m"), Id("lal6d"));
    arch->PlaceShadowToothOnArch(-1.0, lateral, Id("isi"), Id("msm"), Id("isi"), Id("csm"), Id("LIM"), Id("RCM"),
                                 Id("RMM"), Id("r6m"), Id("r6d"), Id("lar6m"), Id("lar6d"));
}

void PlaceLowerShadowMolars(TSimulationContext& C)
{
    const IXMLPointDataPtr lateral = C.SimLateral();
    const IXMLPointDataPtr arch = C.Simulation->LowerArch();
    if (!lateral || !arch)
        return;
    const bool leftMolar = lateral->GetPointExists(Id("ciml")) && lateral->GetPointExists(Id("miml"));
    arch->PlaceShadowToothOnArch(-1.0, lateral, Id("iii"), Id(leftMolar ? "miml" : "mim"), Id("iii"),
                                 Id(leftMolar ? "ciml" : "cim"), Id("LIM"), Id("LCM"), Id("LMM"), Id("l6m"),
                                 Id("l6d"), Id("lal6m"), Id("lal6d"));
    arch->PlaceShadowToothOnArch(1.0, lateral, Id("iii"), Id("mim"), Id("iii"), Id("cim"), Id("LIM"), Id("RCM"),
                                 Id("RMM"), Id("r6m"), Id("r6d"), Id("lar6m"), Id("lar6d"));
}

void UpdateFrontalAnalysis(TSimulationContext&) {}
