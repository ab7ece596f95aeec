#include "ArchChange.h"

#include "RecipeSteps.h"
#include "Simulation.h"
#include "SimulationContext.h"
#include "SimulationFrames.h"

namespace {

const QString kUpperArch = QStringLiteral("UpperArch");
const QString kLowerArch = QStringLiteral("LowerArch");
// The extraction space of a premolar extraction, world units.
constexpr double kPremolarSpace = 700;
// Target signed distance of the upper from the lower mesial molar landmark, world units.
constexpr double kMolarOffset = 186;

// Distance P1-P2 of Set when both are set; false otherwise (also for a null Set).
bool MeasuredLength(const IXMLPointDataPtr& Set, const QString& P1, const QString& P2, double& Length)
{
    if (!Set || !Set->GetPointExists(P1) || !Set->GetPointExists(P2))
        return false;
    Length = Set->GetLength(P1, P2);
    return true;
}

double LengthOrZero(const IXMLPointDataPtr& Set, const QString& P1, const QString& P2)
{
    return Set ? Set->GetLength(P1, P2) : 0;
}

// A lateral incisor's width: measured when greater than 0, else the central incisor's times
// Ratio when that is measured, else Default.
double LateralIncisorWidth(const IXMLPointDataPtr& Arch, double Ratio, double Default)
{
    double w = 0;
    if (MeasuredLength(Arch, QStringLiteral("l2d"), QStringLiteral("l2m"), w) && w > 0)
        return w;
    if (MeasuredLength(Arch, QStringLiteral("l1d"), QStringLiteral("l1m"), w))
        return w * Ratio;
    return Default;
}

double Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The width sum of one quadrant's missing teeth ("l1".."l6" or "r1".."r6"); Count restarts at 0.
double QuadrantMissingWidth(const TSimulationContext& C, int& Count, const IXMLExtractionsSubFramePtr& List,
                            const QString& ArchName, QChar Side)
{
    Count = 0;
    double width = 0;
    for (int tooth = 1; tooth <= 6; ++tooth) {
        const QString id = Side + QString::number(tooth);
        width += GetMissingToothWidth(C, Count, List, ArchName, id, id + 'd', id + 'm');
    }
    return width;
}

// The lower first molar of one side moved by the space S and tipped by Adjust degrees about
// its mesial landmark, then moved back so that its crown stays on the occlusal line.
void MoveLowerMolar(const TSimulationContext& C, const QStringList& Molar, double S, double Adjust)
{
    // Molar: mesial contact, mesial, root, crown, occlusal point.
    const IXMLPointDataPtr sim = C.SimLateral();
    const IXMLPointDataPtr ref = C.RefLateral();
    const QString& mp = Molar[0];
    const QString& mm = Molar[1];
    const QString& rm = Molar[2];
    const QString& cm = Molar[3];
    const QString& om = Molar[4];
    const double refChange =
        ref ? ref->GetChangeLength(QStringLiteral("iip"), mp, QStringLiteral("opc")) : 0;
    sim->Grow(Molar, QStringLiteral("opa"),
              (refChange - sim->GetChangeLength(QStringLiteral("iip"), mp, QStringLiteral("opc"))) - 0.95 * S);
    sim->AssignPoint(QStringLiteral("tp2"), cm);
    sim->Rotate({mp, rm, cm, om}, mm, Adjust);
    sim->CalculateProjection(QStringLiteral("tp3"), cm, QStringLiteral("iip"), QStringLiteral("tp2"));
    sim->Grow({cm, mp, mm, rm, om}, QStringLiteral("tp3"),
              Sign(Adjust) * sim->GetChangeLength(QStringLiteral("tp3"), cm, rm));
}

} // namespace

double DefaultToothWidth(const QString& ArchName, int Tooth)
{
    static const double upper[6] = {890, 690, 800, 680, 670, 1060};
    static const double lower[6] = {550, 600, 700, 690, 720, 1070};
    if (Tooth < 1 || Tooth > 6)
        return 0;
    return ArchName == kLowerArch ? lower[Tooth - 1] : upper[Tooth - 1];
}

TSegmentWidths GetToothWidth(const TSimulationContext& C)
{
    const IXMLPointDataPtr lower = C.Simulation ? C.Simulation->LowerArch() : nullptr;
    const IXMLPointDataPtr upper = C.Simulation ? C.Simulation->UpperArch() : nullptr;
    const double L2 = LateralIncisorWidth(lower, 12.0 / 11.0, DefaultToothWidth(kLowerArch, 2));
    const double U2 = LateralIncisorWidth(upper, 69.0 / 89.0, DefaultToothWidth(kUpperArch, 2));
    double U6 = DefaultToothWidth(kUpperArch, 6);
    double w = 0;
    if (MeasuredLength(upper, QStringLiteral("l6d"), QStringLiteral("l6m"), w) && w > 0)
        U6 = w;
    TSegmentWidths s;
    s.Upper = 0.81 * U2 + 698 + 0.54 * U6 + 0.56 * L2;
    s.Lower = 0.71 * U2 + 696 + 0.39 * U6 + 0.86 * L2;
    return s;
}

QStringList ArchToothWidthIds(QChar side)
{
    const auto make = [](QChar s) {
        QStringList ids;
        for (int t = 5; t >= 2; --t)
            ids << s + QString::number(t) + 'd' << s + QString::number(t) + 'm';
        return ids;
    };
    // Both sides' lists are asked for by every simulation with arch models.
    static const QStringList left = make(QLatin1Char('l')), right = make(QLatin1Char('r'));
    return side == QLatin1Char('l') ? left : side == QLatin1Char('r') ? right : make(side);
}

TArchToothWidths GetArchToothWidth(const TSimulationContext& C, const IXMLPointDataPtr& Arch, const QStringList& Ids)
{
    TArchToothWidths result;
    if (!Arch || Ids.size() != 8)
        return result;
    const bool upperArch = Arch->NodeName() == kUpperArch;
    const TSegmentWidths segment = GetToothWidth(C);
    const double S = upperArch ? segment.Upper : segment.Lower;

    // Teeth 5, 4 and 3 in the order of Ids.
    double* widths[3] = {&result.W5, &result.W4, &result.W3};
    bool measured[3] = {false, false, false};
    int n = 0;
    double m = 0;
    for (int i = 0; i < 3; ++i) {
        const QString& distal = Ids[2 * i];
        const QString& mesial = Ids[2 * i + 1];
        if (!Arch->GetPointExists(distal))
            continue;
        *widths[i] = Arch->GetLength(distal, mesial);
        measured[i] = true;
        ++n;
        m += *widths[i];
    }
    if (n < 3)
        for (int i = 0; i < 3; ++i)
            if (!measured[i])
                *widths[i] = (S - m) / (3 - n);

    if (Arch->GetPointExists(Ids[6]))
        result.W2 = Arch->GetLength(Ids[6], Ids[7]);
    else if (upperArch)
        result.W2 = LengthOrZero(C.Simulation->UpperArch(), QStringLiteral("l1d"), QStringLiteral("l1m")) * 69.0 / 89.0;
    else
        result.W2 = LengthOrZero(C.Simulation->LowerArch(), QStringLiteral("l1d"), QStringLiteral("l1m")) * 12.0 / 11.0;
    return result;
}

double GetMissingToothWidth(const TSimulationContext& C, int& MissingCount, const IXMLExtractionsSubFramePtr& List,
                            const QString& ArchName, const QString& Tooth, const QString& Distal,
                            const QString& Mesial)
{
    if (!List || List->GetTooth(Tooth) != QLatin1String("Missing"))
        return 0;
    ++MissingCount;
    const IXMLPointDataPtr arch = C.Simulation ? C.Simulation->GetAnalysis(ArchName) : nullptr;
    double width = 0;
    if (MeasuredLength(arch, Distal, Mesial, width))
        return width;
    const int number = Tooth.mid(1).toInt();
    const QChar side = Tooth.isEmpty() ? QChar() : Tooth[0];
    if (arch && (side == 'l' || side == 'r') && number >= 3 && number <= 5) {
        const TArchToothWidths w = GetArchToothWidth(C, arch, ArchToothWidthIds(side));
        return number == 3 ? w.W3 : (number == 4 ? w.W4 : w.W5);
    }
    return DefaultToothWidth(ArchName, number);
}

TMissingTeeth BuildExtractions(const TSimulationContext& C)
{
    TMissingTeeth r;
    const IXMLArchChangeFramePtr frame = C.ArchChange();
    const QString choice = frame->GetExtractions();
    if (!choice.isEmpty()) {
        double lower = 0, upper = 0;
        if (choice == QLatin1String("FourBicuspids")) {
            lower = upper = kPremolarSpace;
            r.UpperRightCount = r.UpperLeftCount = r.LowerRightCount = r.LowerLeftCount = 1;
        } else if (choice == QLatin1String("LowerBicuspids")) {
            lower = kPremolarSpace;
            r.LowerRightCount = r.LowerLeftCount = 1;
            r.UpperRightCount = r.UpperLeftCount = 0;
        } else if (choice == QLatin1String("UpperBicuspids")) {
            upper = kPremolarSpace;
            r.UpperRightCount = r.UpperLeftCount = 1;
            r.LowerRightCount = r.LowerLeftCount = 0;
        }
        r.LowerRightWidth = r.LowerLeftWidth = lower;
        r.UpperRightWidth = r.UpperLeftWidth = upper;
    }
    const IXMLExtractionsSubFramePtr lowerList = frame->GetLowerExtractions();
    if (!lowerList)
        return r;
    r.LowerLeftWidth = QuadrantMissingWidth(C, r.LowerLeftCount, lowerList, kLowerArch, 'l');
    r.LowerRightWidth = QuadrantMissingWidth(C, r.LowerRightCount, lowerList, kLowerArch, 'r');
    if (const IXMLExtractionsSubFramePtr upperList = frame->GetUpperExtractions()) {
        r.UpperLeftWidth = QuadrantMissingWidth(C, r.UpperLeftCount, upperList, kUpperArch, 'l');
        r.UpperRightWidth = QuadrantMissingWidth(C, r.UpperRightCount, upperList, kUpperArch, 'r');
    }
    return r;
}

void SimulateArchChange(TSimulationContext& C)
{
    const IXMLPointDataPtr sim = C.SimLateral();
    const IXMLPointDataPtr ref = C.RefLateral();
    const IXMLArchChangeFramePtr arch = C.ArchChange();
    C.ArchesExpansion = arch->GetArchesExpansion();
    if (!sim)
        return;
    const IXMLGeneralDataFramePtr general = C.GeneralData();
    // The kept texts of the recipes: a set finds a kept id by its place, not by its text.
    const auto id = [](const char* s) -> const QString& { return LiteralId(s); };

    // The lower incisor tip onto its projection on the occlusal line.
    sim->Grow({id("iii"), id("aii")}, id("iip"), -sim->GetLength(id("iip"), id("iii")));
    const double compensation =
        general->GetCompensPrinciple() == QLatin1String("NoChange")
            ? 0
            : sim->GetChangeLength(id("cp"), id("iii"), id("opc")) + C.LoIncPos;
    sim->Grow({id("iii"), id("aii"), id("iip")}, id("opc"), arch->GetArchesSagAdjust() * 100 + compensation);
    // A far point on the normal of the occlusal line makes the next move perpendicular to it.
    sim->AssignPoint(id("tp2"), id("iip"));
    sim->CalculateInverseProjection2(id("tp2"), id("cp"), id("cim"), 3000000);
    sim->Grow({id("iii"), id("aii")}, id("tp2"), 160);
    sim->CalculateProjection(id("iip"), id("iii"), id("cp"), id("cim"));
    // The upper incisor keeps contact with the lower one.
    sim->Grow({id("iic"), id("asi"), id("isi"), id("isp")}, id("iii"), -sim->GetLength(id("iic"), id("iii")));

    const TMissingTeeth missing = BuildExtractions(C);
    const QString choice = arch->GetExtractions();
    const bool refLeftLowerMolar = ref && ref->GetPointExists(id("mipl"));
    double R = (choice == QLatin1String("FourBicuspids") || choice == QLatin1String("LowerBicuspids"))
                   ? kPremolarSpace
                   : 0;
    double L = refLeftLowerMolar ? R : 0;
    if (missing.LowerRightCount != 0)
        R = missing.LowerRightWidth;
    if (missing.LowerLeftCount != 0)
        L = missing.LowerLeftWidth;

    const double spaceRight = general->GetLoSpaceRight();
    const double spaceLeft = general->GetLoSpaceLeft();
    const double expansion = C.ArchesExpansion;
    // Without a left molar the right side stands for the whole lower arch.
    const double LS = (ref && ref->GetPointExists(id("miml"))) ? spaceRight : (spaceRight + spaceLeft) / 2;
    const double SR = 100 * LS + 50 * expansion + R;
    const double SL = 100 * spaceLeft + 50 * expansion + L;

    const double loMolAdjust = C.ToothAdjustment()->GetLoMolAdjust();
    MoveLowerMolar(C, {id("mip"), id("mim"), id("rim"), id("cim"), id("oim")}, SR, loMolAdjust);
    MoveLowerMolar(C, {id("mipl"), id("miml"), id("riml"), id("ciml"), id("oiml")}, SL, loMolAdjust);

    double U = choice == QLatin1String("UpperBicuspids")
                   ? kPremolarSpace
                   : (choice == QLatin1String("LowerBicuspids") ? -kPremolarSpace : 0);
    double V = (ref && ref->GetPointExists(id("msml"))) ? U : 0;
    if (missing.UpperRightCount != 0 || missing.UpperLeftCount != 0 || missing.LowerRightCount != 0
        || missing.LowerLeftCount != 0) {
        U = kPremolarSpace * (missing.UpperRightCount - missing.LowerRightCount);
        V = kPremolarSpace * (missing.UpperLeftCount - missing.LowerLeftCount);
    }
    sim->Grow({id("msp"), id("msm"), id("rsm"), id("csm"), id("osm")}, id("opa"),
              (kMolarOffset - sim->GetChangeLength(id("msp"), id("mip"), id("opa"))) - 0.95 * U);
    sim->Grow({id("mspl"), id("msml"), id("rsml"), id("csml"), id("osml")}, id("opa"),
              (kMolarOffset - sim->GetChangeLength(id("mspl"), id("mipl"), id("opa"))) - 0.95 * V);

    const double upMolAdjust = C.ToothAdjustment()->GetUpMolAdjust();
    sim->Rotate({id("msp"), id("rsm"), id("csm"), id("osm")}, id("msm"), -upMolAdjust);
    sim->Rotate({id("mspl"), id("rsml"), id("csml"), id("osml")}, id("msml"), -upMolAdjust);

    // The upper molars back onto the (right) occlusal line.
    sim->CalculateIntersection(id("tp2"), id("rsm"), id("osm"), id("cim"), id("pop"));
    sim->Grow({id("osm"), id("msp"), id("msm"), id("rsm"), id("csm")}, id("tp2"),
              -sim->GetLength(id("osm"), id("tp2")));
    sim->CalculateIntersection(id("tp2"), id("rsml"), id("osml"), id("cim"), id("pop"));
    sim->Grow({id("osml"), id("mspl"), id("msml"), id("rsml"), id("csml")}, id("tp2"),
              -sim->GetLength(id("osml"), id("tp2")));
}
