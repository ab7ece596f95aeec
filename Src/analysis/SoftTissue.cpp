#include "SoftTissue.h"

#include "OcclusionFollowing.h"
#include "RecipeSteps.h"
#include "Simulation.h"
#include "SimulationContext.h"
#include "SimulationFrames.h"

#include "MathLib.h"

#include <cmath>

namespace {

const QString& Id(const char* s) { return LiteralId(s); }

// Working state of one run of the step: the two sets and the sagittal line "acr"-"sa".
struct TProfile {
    IXMLPointDataPtr Sim;
    IXMLPointDataPtr Ref;

    // Res := foot of the perpendicular from P on the sagittal line, in the simulation.
    void Project(const QString& Res, const QString& P) const
    {
        Sim->CalculateProjection(Res, P, Id("acr"), Id("sa"));
    }
    double SagittalChange(const QString& Xp) const { return ::SagittalChange(*Sim, Ref, Xp); }
    double ProjectedChange(const QString& Res, const QString& P) const
    {
        Project(Res, P);
        return SagittalChange(Res);
    }
};

// The incisor change M and the spina change D of the hard tissue (the spina change is
// left out of a surgical simulation, whose jaws moved as planned).
double IncisorChange(const TProfile& p, bool surgical, double& D)
{
    D = p.ProjectedChange(Id("spp"), Id("sp"));
    if (surgical)
        D = 0;
    p.Sim->CalculateTrans(Id("pr"), Id("isi"), Id("asi"), -29.0 / 190.0, 9.0 / 19.0);
    const double A = p.ProjectedChange(Id("prp"), Id("pr")) - D;
    const double B = p.ProjectedChange(Id("isip"), Id("isi")) - D;
    return (A + B) / 2;
}

// The landmark names of one profile's upper lip.
struct TUpperLip {
    QString tsp, lsp, ls, lst, sts, sti, stsp, stip, sto;
    QStringList Follow09, Follow05, Close1, Close2;
};

// Moves one profile's upper lip and closes the lips; stomionToStip receives the distance
// of the new stomion from the foot of the lower lip's point.
void MoveUpperLip(const TProfile& p, bool surgical, const TUpperLip& lip, double& stomionToStip)
{
    const double T = p.Ref->GetLength(lip.tsp, Id("ssp")) - p.Ref->GetLength(lip.lsp, Id("prp")) - 100;
    double D = 0;
    const double M = IncisorChange(p, surgical, D);
    const double Cl = p.ProjectedChange(lip.lsp, lip.ls) - D;
    const double X = LipResponse(M, Cl, T);

    p.Sim->Grow({lip.lsp, lip.ls}, Id("sa"), X);
    p.Sim->Grow(lip.Follow09, Id("sa"), 0.9 * X);
    p.Sim->Grow(lip.Follow05, Id("sa"), 0.5 * X);

    p.Project(lip.stsp, lip.sts);
    p.Sim->CalculateProjection(lip.stip, lip.sti, lip.sts, lip.stsp);
    p.Sim->CalculatePropMean(lip.sto, lip.sts, lip.stip, 0.25);
    const double G = p.Sim->GetLength(lip.sts, lip.sto);
    stomionToStip = p.Sim->GetLength(lip.stip, lip.sto);
    p.Sim->AssignPoint(lip.sts, lip.sto);
    p.Sim->AssignPoint(lip.sti, lip.sto);
    p.Sim->Grow(lip.Close1, lip.stip, 0.25 * X - 0.75 * G);
    p.Sim->Grow(lip.Close2, lip.stip, 0.2 * X - 0.85 * G);
}

// One lower-lip landmark: its vertical amount from the chin, its horizontal from the stomion.
struct TLowerLipPoint {
    const char* Id; // without the set's prefix
    double Vertical;
    double Horizontal;
};

// The lower lip of one set (landmark ids led by prefix) from the line "ls"-"pgs":
// amounts(E, H) gives each landmark's moves from the lip's vertical scale E and
// horizontal scale H. The foot of the stomion on that line, moved 0.5 mm away from the
// stomion, is written as prefix "stoq" when writeFoot is set; without a stomion, an
// "ls" or a "pgs" the landmarks are cleared.
template <class AmountsOf>
void PlaceLowerLip(IXMLPointData& set, const char* prefix, bool writeFoot, AmountsOf amounts)
{
    // A stage's set places its lip on every click: the ids are made once, so that
    // the set finds them without reading their texts.
    const QStringList& ids = PrefixedIds(prefix, "sto stoq ls lst pgs");
    const QString &sto = ids[0], &stoq = ids[1], &ls = ids[2], &lst = ids[3], &pgs = ids[4];
    const auto prefixed = [prefix](const TLowerLipPoint& point) -> const QString& {
        return PrefixedIds(prefix, point.Id).front();
    };
    double sx = 0, sy = 0, lx = 0, ly = 0, tx = 0, ty = 0, gx = 0, gy = 0, z = 0;
    if (!set.GetPointCoordinates(sto, sx, sy, z) || !set.GetPointCoordinates(ls, lx, ly, z) ||
        !set.GetPointCoordinates(pgs, gx, gy, z)) {
        if (writeFoot)
            set.ClearCalculationPoint(stoq);
        for (const TLowerLipPoint& point : amounts(0.0, 0.0))
            set.ClearCalculationPoint(prefixed(point));
        return;
    }
    double qx = 0, qy = 0;
    PerpendicularFoot(sx, sy, lx, ly, gx, gy, qx, qy);
    const double E = 0.75 * Distance(lx, ly, qx, qy);
    // Without the upper lip's tangent point its term is 0.
    double lipToLine = 0;
    if (set.GetPointCoordinates(lst, tx, ty, z)) {
        double fx = 0, fy = 0;
        PerpendicularFoot(tx, ty, lx, ly, gx, gy, fx, fy);
        lipToLine = Distance(tx, ty, fx, fy);
    }
    const double H = (Distance(sx, sy, qx, qy) / 3 + lipToLine) / 2;
    double mx = 0, my = 0;
    GrowthOffset(sx, sy, qx, qy, 50, mx, my);
    qx += mx;
    qy += my;
    if (writeFoot)
        set.SetCalculatedXY(stoq, qx, qy);
    for (const TLowerLipPoint& point : amounts(E, H)) {
        // Down from the chin's side first, then away from the stomion along the
        // stomion's own direction to the foot.
        double vx = 0, vy = 0, hx = 0, hy = 0;
        GrowthOffset(gx, gy, qx, qy, point.Vertical, vx, vy);
        GrowthOffset(sx, sy, qx, qy, point.Horizontal, hx, hy);
        set.SetCalculatedXY(prefixed(point), qx + vx + hx, qy + vy + hy);
    }
}

// The user's ten lip adjustments, world units (all 0 on a stage, which has none).
struct TLipAdjustments {
    double litHor = 0, litVer = 0, liHor = 0, liVer = 0, pliHor = 0, pliVer = 0, lltHor = 0, lltVer = 0,
           slHor = 0, slVer = 0;
};

TLowerLipPoint PhotoSl(const TLipAdjustments& a, double E, double H)
{
    return TLowerLipPoint{"sl", -1.9 * E - a.slVer - 100, -2.4 * H + a.slHor - 75};
}

// A soft-tissue point following its hard-tissue point by 0.7 of the difference of their
// sagittal changes.
void FollowHardTissue(const TProfile& p, const QString& hardProj, const QString& hard, const QString& softProj,
                      const QString& soft)
{
    const double K = p.ProjectedChange(hardProj, hard);
    p.Project(softProj, soft);
    p.Sim->Grow({softProj, soft}, Id("sa"), 0.7 * (K - p.SagittalChange(softProj)));
}

} // namespace

void CalculateStagePhotoSl(IXMLPointData& set)
{
    // The stage's own stomion foot stays the plain projection of its recipe.
    PlaceLowerLip(set, "photo.", false,
                  [](double E, double H) { return std::vector<TLowerLipPoint>{PhotoSl(TLipAdjustments{}, E, H)}; });
}

double LipResponse(double M, double C, double T)
{
    double X = M - C;
    if (M >= 0) {
        X = 0.7 * X;
        // A thin lip follows a large advance less.
        if (T < 0 && M > 300)
            X = (X - 300) * 0.35 + 210;
    } else if (T > 0) {
        // A strained lip only follows a retraction beyond its strain.
        X = std::abs(M) > T ? X + T : 0;
    }
    return X;
}

void SimulateSoftTissue(TSimulationContext& C)
{
    const TProfile p{C.SimLateral(), C.RefLateral()};
    const IXMLLipAdjustmentFramePtr frame = C.LipAdjustment();
    if (!p.Sim || !p.Ref)
        return;
    const bool surgical = C.Simulation->GetSimulationType() == QLatin1String("Surgical");

    double unused = 0;
    MoveUpperLip(p, surgical,
                 {Id("tsp"), Id("lsp"), Id("ls"), Id("lst"), Id("sts"), Id("sti"), Id("stsp"), Id("stip"), Id("sto"),
                  {Id("lsp"), Id("lst")}, {Id("lsp"), Id("sts")}, {Id("stsp"), Id("ls")}, {Id("stsp"), Id("lst")}},
                 unused);
    double S = 0;
    MoveUpperLip(p, surgical,
                 {Id("photo.tsp"), Id("photo.lsp"), Id("photo.ls"), Id("photo.lst"), Id("photo.sts"), Id("photo.sti"),
                  Id("photo.stsp"), Id("photo.stip"), Id("photo.sto"),
                  {Id("photo.lsp"), Id("photo.lst"), Id("photo.pls")},
                  {Id("photo.lsp"), Id("photo.sts")},
                  {Id("photo.stsp"), Id("photo.ls"), Id("photo.pls")},
                  {Id("photo.stsp"), Id("photo.lst")}},
                 S);

    TLipAdjustments a;
    a.litHor = frame->GetLitHorAdjust() * 100;
    a.litVer = frame->GetLitVerAdjust() * 100;
    a.liHor = frame->GetLiHorAdjust() * 100;
    a.liVer = frame->GetLiVerAdjust() * 100;
    a.pliHor = frame->GetPliHorAdjust() * 100;
    a.pliVer = frame->GetPliVerAdjust() * 100;
    a.lltHor = frame->GetLltHorAdjust() * 100;
    a.lltVer = frame->GetLltVerAdjust() * 100;
    a.slHor = frame->GetSlHorAdjust() * 100;
    a.slVer = frame->GetSlVerAdjust() * 100;

    const auto li = [&](double E, double) { return TLowerLipPoint{"li", -1.0 * E - a.liVer - 50, a.liHor}; };
    const auto lit = [&](double E, double H) {
        return TLowerLipPoint{"lit", -0.45 * E - a.litVer, -1.1 * H + a.litHor};
    };
    const auto pli = [&](double E, double H) {
        return TLowerLipPoint{"pli", -1.2 * E - a.pliVer - 50, -0.15 * H + a.pliHor};
    };
    const auto llt = [&](double E, double H) {
        return TLowerLipPoint{"llt", -1.5 * E - a.lltVer - 100, -1.2 * H + a.lltHor - 75};
    };
    PlaceLowerLip(*p.Sim, "", true, [&](double E, double H) {
        return std::vector<TLowerLipPoint>{li(E, H), lit(E, H), llt(E, H)};
    });
    PlaceLowerLip(*p.Sim, "photo.", true, [&](double E, double H) {
        return std::vector<TLowerLipPoint>{li(E, H), lit(E, H), pli(E, H), llt(E, H), PhotoSl(a, E, H)};
    });

    // The columella follows the lower end of the upper lip, then drops with the closure.
    p.Ref->CalculateProjection(Id("tp3"), Id("sti"), Id("acr"), Id("sa"));
    const double K1 = p.ProjectedChange(Id("tp3"), Id("sti"));
    p.Ref->CalculateProjection(Id("photo.colp"), Id("photo.col"), Id("acr"), Id("sa"));
    const double K2 = p.ProjectedChange(Id("photo.colp"), Id("photo.col"));
    p.Sim->Grow({Id("photo.colp"), Id("photo.col")}, Id("sa"), K1 - K2);
    p.Sim->Grow({Id("photo.col")}, Id("n"), -1.2 * S);

    FollowHardTissue(p, Id("ssp"), Id("ss"), Id("tsp"), Id("sss"));
    FollowHardTissue(p, Id("ssp"), Id("ss"), Id("photo.tsp"), Id("photo.sss"));
    FollowHardTissue(p, Id("smp"), Id("sm"), Id("smsp"), Id("sms"));
    FollowHardTissue(p, Id("smp"), Id("sm"), Id("photo.smsp"), Id("photo.sms"));
}
