#pragma once
// A synthetic lateral tracing of a child or adult at the published norms: the six
// lengths of the Michigan growth atlas brought to true size (film size times 0.871),
// the angles at the shipped means for the sex and age. Hundredths of a millimetre,
// sella at the origin, the profile facing -x. Where the norms leave freedom (the
// distance of sella from articulare, how far pogonion lies above gnathion, the incisor
// axes, the height of the incisors), it is taken so that the variables that share it
// come out at their norms together, in the least squares of their deviations.

#include "MathLib.h"
#include "PointData.h"
#include "PredefinedStructures.h"
#include "VariableDefinition.h"

#include <QString>

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace norm_skull {

struct TPt {
    double x = 0, y = 0;
};

inline TPt Polar(TPt o, double length, double degrees)
{
    const double a = degrees * M_PI / 180;
    return {o.x + length * std::cos(a), o.y + length * std::sin(a)};
}
inline double Dir(TPt p, TPt q) { return std::atan2(q.y - p.y, q.x - p.x) * 180 / M_PI; }
inline double Dist(TPt p, TPt q) { return std::hypot(q.x - p.x, q.y - p.y); }
// The point at along and across (to the left) of the line a -> b, from a.
inline TPt InFrame(TPt a, TPt b, double along, double across)
{
    const double l = Dist(a, b), ux = (b.x - a.x) / l, uy = (b.y - a.y) / l;
    return {a.x + along * ux - across * uy, a.y + along * uy + across * ux};
}
inline double Across(TPt p, TPt a, TPt b) { return AcrossLineCoordinate(p.x, p.y, a.x, a.y, b.x, b.y); }
inline TPt Intersection(TPt a, TPt b, TPt c, TPt d)
{
    const double den = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
    const double t = ((a.x - c.x) * (c.y - d.y) - (a.y - c.y) * (c.x - d.x)) / den;
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// The Michigan atlas (Riolo et al. 1974), film size, millimetres at 7 to 16 years, and
// the SD at 16 years: S-N, N-Me, ANS-Me, S-Go, PNS-ANS, Ar-Pg (the page values, where the
// secondary transcription misread ANS-Me of girls at 14 and Ar-Pg of boys at 11 years).
struct TAtlasRow {
    const char* id;
    std::array<double, 10> male;
    double maleSD;
    std::array<double, 10> female;
    double femaleSD;
};
inline const TAtlasRow kAtlas[] = {
    {"s-n", {73.9, 75.2, 75.9, 76.8, 78.2, 78.3, 79.5, 80.5, 81.3, 83.3}, 3.8,
     {70.6, 72.3, 72.6, 73.9, 74.3, 74.9, 75.5, 76.0, 76.9, 76.9}, 3.9},
    {"n-gn", {110.7, 113.6, 115.9, 118.7, 121.5, 123.3, 126.6, 130.3, 133.8, 136.8}, 7.9,
     {107.8, 109.5, 112.1, 115.1, 116.2, 118.2, 120.7, 122.3, 122.7, 123.2}, 5.1},
    {"sp-gn", {65.5, 66.6, 67.3, 68.9, 70.3, 71.1, 72.0, 74.3, 76.7, 79.5}, 6.2,
     {63.6, 63.5, 64.1, 65.3, 65.8, 66.5, 68.1, 69.1, 69.5, 69.3}, 5.2},
    {"s-go", {67.4, 70.0, 71.9, 73.6, 75.4, 77.6, 80.3, 82.9, 85.4, 88.2}, 5.9,
     {64.6, 66.4, 68.5, 70.2, 71.1, 73.7, 74.8, 76.6, 78.2, 79.1}, 4.3},
    {"pm-sp", {51.4, 52.1, 53.3, 54.4, 56.0, 56.7, 57.8, 58.7, 59.6, 61.6}, 3.7,
     {50.5, 51.2, 51.2, 53.1, 53.9, 54.1, 55.3, 56.7, 57.1, 57.0}, 4.4},
    {"ar-pg", {99.1, 102.4, 104.4, 106.9, 109.3, 111.6, 114.2, 116.9, 119.7, 123.7}, 5.0,
     {96.4, 99.4, 101.1, 103.8, 105.8, 108.4, 110.1, 112.0, 113.8, 115.2}, 4.9},
};
// The atlas' enlargement factor from film size to true size.
inline constexpr double kTrueSize = 0.871;

// The atlas length at true size, hundredths of a millimetre (adults: the 16-year value).
inline double AtlasLength(const char* id, bool male, double age)
{
    for (const TAtlasRow& r : kAtlas)
        if (QLatin1String(r.id) == QLatin1String(id)) {
            const auto& m = male ? r.male : r.female;
            const double a = std::clamp(age, 7.0, 16.0);
            const int t = std::min(int(std::floor(a)), 15);
            return 100 * kTrueSize * (m[t - 7] + (a - t) * (m[t - 6] - m[t - 7]));
        }
    return 0;
}
inline double AtlasSD(const char* id, bool male)
{
    for (const TAtlasRow& r : kAtlas)
        if (QLatin1String(r.id) == QLatin1String(id))
            return 100 * kTrueSize * (male ? r.maleSD : r.femaleSD);
    return 1;
}

struct TNorm {
    double mean, sd;
};

// The skull's landmarks for the sex and age (age > 16 or adult: adult), with the
// shipped lateral norms read through norm(id).
class TNormSkull {
public:
    TNormSkull(bool male, double age, std::function<TNorm(const char*)> norm) : Male(male), Age(age), Norm(norm)
    {
        Build();
    }
    std::map<QString, TPt> P;
    // Where the outlines are to put the molar cusps (derived landmarks).
    std::map<QString, TPt> Cusps;

    // Puts the landmarks into the set and recomputes its derived landmarks; the molars
    // are moved so that the outlines put their cusps where the occlusal lines need them.
    void PlaceInto(TXMLPointData& set, const IXMLPredefinedStructuresPtr& pss)
    {
        for (const auto& [id, p] : P)
            set.AddPoint(id)->SetXY(p.x, p.y);
        set.Update(pss, QString());
        for (const auto& [cusp, mesial, apex] : {std::array<const char*, 3>{"csm", "msm", "rsm"},
                                                 std::array<const char*, 3>{"cim", "mim", "rim"}}) {
            const IXMLPointPtr c = set.GetPoint(QLatin1String(cusp));
            if (!c)
                continue;
            const TPt target = Cusps[QLatin1String(cusp)];
            const double dx = target.x - c->GetX(), dy = target.y - c->GetY();
            for (const char* id : {mesial, apex}) {
                TPt& q = P[QLatin1String(id)];
                q = {q.x + dx, q.y + dy};
                set.AddPoint(QLatin1String(id))->SetXY(q.x, q.y);
            }
        }
        set.Update(pss, QString());
    }

private:
    bool Male;
    double Age;
    std::function<TNorm(const char*)> Norm;

    double M(const char* id) const { return Norm(id).mean; }
    double Length(const char* id) const { return AtlasLength(id, Male, Age); }

    void Build();
};

inline void TNormSkull::Build()
{
    const TPt sa{0, 0}, n{-Length("s-n"), 0};
    const double sn = Length("s-n"), ngn = Length("n-gn");
    P["sa"] = sa;
    P["n"] = n;
    P["s"] = {0.18 * sn, -0.18 * sn};
    const double snpg = M("s-n-pg"), ml = M("NSL/ML");
    // Articulare, pogonion and gnathion: Ar-Pg and S-Go at their norms, with s-ar and
    // the chin's shape as near a textbook face (s-ar 0.43 S-N, pogonion 0.892 of N-Gn
    // from nasion and 1.3 degrees ahead of gnathion) as they allow.
    struct TJaw {
        TPt ar, pg, gn, mlp, rli, go;
    };
    const auto jaw = [&](double dar, double offset, double ratio) {
        TJaw j;
        j.pg = Polar(n, ngn * ratio, -snpg);
        j.gn = Polar(n, ngn, -(snpg - offset));
        j.mlp = Polar(j.gn, 0.5 * ngn, ml);
        j.ar = Polar(sa, dar, -(180 - M("n-s-ar")));
        j.rli = Polar(j.ar, 0.4 * sn, ml - M("ML/RLar"));
        const TPt corner = Intersection(j.ar, j.rli, j.gn, j.mlp);
        const TPt up = Polar({}, 1, Dir(corner, j.ar)), fore = Polar({}, 1, Dir(corner, j.gn));
        j.go = Polar(corner, 0.03 * sn, std::atan2(up.y + fore.y, up.x + fore.x) * 180 / M_PI);
        return j;
    };
    const auto cost = [&](const TJaw& j, double dar, double offset, double ratio) {
        const double e1 = (Dist(j.ar, j.pg) - Length("ar-pg")) / AtlasSD("ar-pg", Male);
        const double e2 = (Dist(sa, j.go) - Length("s-go")) / AtlasSD("s-go", Male);
        const double r1 = (dar / sn - 0.43) / 0.5, r2 = (offset - 1.3) / 20, r3 = (ratio - 0.892) / 0.2;
        return e1 * e1 + e2 * e2 + r1 * r1 + r2 * r2 + r3 * r3;
    };
    // A coarse grid, then finer ones about the best point.
    double bestDar = 0.375 * sn, bestOffset = 1.5, bestRatio = 0.89;
    double stepDar = 0.05 * sn, stepOffset = 1, stepRatio = 0.01;
    for (int round = 0; round < 6; ++round) {
        const int reach = round == 0 ? 5 : 2;
        double best = 1e300, dar0 = bestDar, offset0 = bestOffset, ratio0 = bestRatio;
        for (int i = -reach; i <= reach; ++i)
            for (int k = -reach; k <= reach; ++k)
                for (int m = -reach; m <= reach; ++m) {
                    const double dar = dar0 + i * stepDar, offset = offset0 + k * stepOffset, ratio = ratio0 + m * stepRatio;
                    const double c = dar > 0 ? cost(jaw(dar, offset, ratio), dar, offset, ratio) : 1e300;
                    if (c < best) {
                        best = c;
                        bestDar = dar;
                        bestOffset = offset;
                        bestRatio = ratio;
                    }
                }
        stepDar /= 2;
        stepOffset /= 2;
        stepRatio /= 2;
    }
    const TJaw j = jaw(bestDar, bestOffset, bestRatio);
    P["ar"] = j.ar;
    P["pg"] = j.pg;
    P["spg"] = j.pg;
    P["gn"] = j.gn;
    P["mlp"] = j.mlp;
    P["rli"] = j.rli;
    P["go"] = j.go;
    P["ma1"] = Polar(j.gn, 0.46 * ngn, ml + 2);
    P["ma2"] = Polar(j.gn, 0.11 * ngn, ml + 2);
    P["ba"] = Polar(sa, 0.54 * sn, -(180 - M("n-s-ba")));

    // A point and B point on their rays from nasion.
    P["ss"] = Polar(n, 0.744 * sn, -M("s-n-ss"));
    P["sm"] = Polar(n, 0.702 * ngn, -M("s-n-sm"));
    // The palatal line at NSL/NL, spina ANS-Me above gnathion, PNS-ANS long.
    {
        const double x = n.x + 0.046 * sn, spgn = Length("sp-gn");
        const TPt sp{x, j.gn.y + std::sqrt(spgn * spgn - (x - j.gn.x) * (x - j.gn.x))};
        P["sp"] = sp;
        P["pm"] = Polar(sp, Length("pm-sp"), M("NSL/NL"));
        P["mx1"] = InFrame(P["pm"], sp, 0.12 * Length("pm-sp"), 0);
        P["mx2"] = InFrame(sp, P["pm"], 0.12 * Length("pm-sp"), 0);
    }
    const TPt sp = P["sp"], pm = P["pm"], ss = P["ss"], pg = j.pg;
    P["ad1"] = InFrame(pm, P["ba"], Norm("tu-ad1").mean * 100, 0);
    P["scip"] = {P["ba"].x + 0.156 * sn, P["ba"].y - 0.43 * sn};
    P["sctg"] = Polar(P["scip"], 0.138 * sn, M("NSL/OPT"));

    // Incisor axes: the two directions that bring ILs/NL, ILs/MML, ILi/ML, ILi/MML and
    // ILs/ILi nearest their norms together (least squares in SDs; all are linear in them).
    const double nl = 180 + M("NSL/NL"); // direction pm -> sp
    const double mlDir = ml;             // direction gn -> mlp
    const double apg = Dir(pg, ss);      // direction of the A-Pg line, upward
    // ILs/NL = nl - a, ILs/MML = apg - a, ILi/ML = b - 180 - mlDir, ILi/MML = b - (apg - 180) - 360,
    // ILs/ILi = a - b + 360, with a = direction isi -> asi and b = direction iii -> aii.
    struct TRow {
        double ca, cb, constant;
        TNorm norm;
    };
    const TRow rows[] = {
        {-1, 0, nl, Norm("ILs/NL")},
        {-1, 0, apg, Norm("ILs/MML")},
        {0, 1, -180 - mlDir, Norm("ILi/ML")},
        {0, 1, -apg + 180 - 360, Norm("ILi/MML")},
        {1, -1, 360, Norm("ILs/ILi")},
    };
    double saa = 0, sab = 0, sbb = 0, sa1 = 0, sb1 = 0;
    for (const TRow& r : rows) {
        const double w = 1 / (r.norm.sd * r.norm.sd), t = r.norm.mean - r.constant;
        saa += w * r.ca * r.ca;
        sab += w * r.ca * r.cb;
        sbb += w * r.cb * r.cb;
        sa1 += w * r.ca * t;
        sb1 += w * r.cb * t;
    }
    const double det = saa * sbb - sab * sab;
    const double a = (sa1 * sbb - sab * sb1) / det, b = (saa * sb1 - sab * sa1) / det;

    // The lower incisal edge 1 mm (iii-MML) ahead of A-Pg at the height where prosthion
    // makes pr-n-ss its norm; the upper edge overjet ahead and overbite below it along
    // the functional occlusal line.
    const double occ = M("NSL/OLf"); // the line rises backward at this angle to NSL
    const double overjet = 100 * M("Overjet"), overbite = 100 * M("Overbite");
    const double upperLength = 2350 * std::min(1.0, ngn / 11900), lowerLength = 2150 * std::min(1.0, ngn / 11900);
    const auto incisors = [&](double t) {
        const double y = sp.y + t * (j.gn.y - sp.y);
        // iii on the parallel to A-Pg, iii-MML ahead of it, at the height y.
        const TPt ahead = InFrame(pg, ss, 0, 100 * M("iii-MML"));
        const TPt iii = Intersection(ahead, {ahead.x + (ss.x - pg.x), ahead.y + (ss.y - pg.y)}, {0, y}, {1, y});
        const TPt isi = InFrame(iii, Polar(iii, 1, occ), -overjet, -overbite);
        return std::pair<TPt, TPt>{iii, isi};
    };
    const auto prns = [&](double t) {
        const auto [iii, isi] = incisors(t);
        const TPt asi = Polar(isi, upperLength, a);
        // Prosthion as the recipe places it from the incisor's axis.
        const double dx = asi.x - isi.x, dy = asi.y - isi.y, l1 = -31.0 / 190, l2 = 9.0 / 19;
        const TPt pr{isi.x + l2 * dx + l1 * dy, isi.y - l1 * dx + l2 * dy};
        return Dir(n, ss) - Dir(n, pr);
    };
    double lo = 0.1, hi = 0.6;
    const bool rising = prns(hi) > prns(lo);
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        ((prns(mid) < M("pr-n-ss")) == rising ? lo : hi) = mid;
    }
    const auto [iii, isi] = incisors((lo + hi) / 2);
    P["iii"] = iii;
    P["isi"] = isi;
    P["asi"] = Polar(isi, upperLength, a);
    P["aii"] = Polar(iii, lowerLength, b);

    // Occlusal lines at their norms: the upper from isi, the lower from iii; the
    // functional line through the lower molar cusp and the premolar contact.
    const double upperOcc = nl + M("OLs/NL") - 180; // direction isi -> csm
    const double lowerOcc = 180 + ml - M("OLi/ML") - 180; // direction iii -> cim
    const TPt csm = Polar(isi, 0.41 * sn, upperOcc), cim = Polar(iii, 0.35 * sn, lowerOcc);
    Cusps["csm"] = csm;
    Cusps["cim"] = cim;
    const TPt upperAxis = Polar({}, 0.215 * sn, 95), lowerAxis = Polar({}, 0.227 * sn, -85);
    P["msm"] = {csm.x + 0.03 * sn, csm.y + 0.02 * sn};
    P["rsm"] = {P["msm"].x + upperAxis.x, P["msm"].y + upperAxis.y};
    P["mim"] = {cim.x + 0.03 * sn, cim.y - 0.02 * sn};
    P["rim"] = {P["mim"].x + lowerAxis.x, P["mim"].y + lowerAxis.y};
    const TPt pop = Polar(cim, 0.13 * sn, occ + 180);
    P["pop"] = pop;
    P["csb"] = InFrame(pop, Polar(pop, 1, occ), 0.021 * sn, -0.006 * sn);
    P["asb"] = Polar(P["csb"], 0.24 * sn, 95);
    P["cib"] = InFrame(pop, Polar(pop, 1, occ), -0.021 * sn, 0.006 * sn);
    P["aib"] = Polar(P["cib"], 0.25 * sn, -85);

    // Soft tissue: thicknesses of a textbook face, the profile angle, the nasolabial
    // angle, the lips to the nose-chin line and the incisor exposure at their norms.
    const double k = sn / 7250;
    P["ns"] = {n.x - 700 * k, n.y - 100 * k};
    P["sn"] = {ss.x - 1500 * k, sp.y - 200 * k};
    const TPt snt = P["sn"], ns = P["ns"];
    const double chin = Dist(snt, {pg.x - 1250 * k, pg.y});
    P["pgs"] = Polar(snt, chin, Dir(snt, ns) - M("ns-sn-pgs"));
    const TPt pgs = P["pgs"];
    P["ct"] = {pgs.x + 30 * k, pgs.y - 150 * k};
    P["lnt"] = {snt.x - 1400 * k, snt.y + 900 * k};
    const TPt ct = P["ct"], lnt = P["lnt"];
    const auto onNoseChinLine = [&](double y, double across) {
        const TPt foot = Intersection(ct, lnt, {0, y}, {1, y});
        const double along = (foot.x - ct.x) * (lnt.x - ct.x) / Dist(ct, lnt) + (foot.y - ct.y) * (lnt.y - ct.y) / Dist(ct, lnt);
        return InFrame(ct, lnt, along, across);
    };
    P["ls"] = onNoseChinLine(isi.y + 0.5 * (snt.y - isi.y), 100 * M("ls-NCL"));
    P["li"] = onNoseChinLine(isi.y - 0.1 * sn, 100 * M("li-NCL"));
    P["nst"] = Polar(snt, 900 * k, Dir(snt, P["ls"]) - M("nst-sn-ls"));
    // Incisor exposure: stomion's height above the incisal edge, measured across the line
    // from sella's foot on the facial line (n - pogonion) to sella.
    const TPt acr = InFrame(n, pg, (0 - n.x) * (pg.x - n.x) / Dist(n, pg) + (0 - n.y) * (pg.y - n.y) / Dist(n, pg), 0);
    const double exposure = 100 * M("isi-sts");
    const TPt stsGuess = {(P["ls"].x + P["li"].x) / 2 + 200 * k, isi.y};
    const double shift = Across(isi, acr, sa) + exposure - Across(stsGuess, acr, sa);
    const double ux = (sa.x - acr.x) / Dist(acr, sa), uy = (sa.y - acr.y) / Dist(acr, sa);
    P["sts"] = {stsGuess.x - shift * uy, stsGuess.y + shift * ux};
    P["sti"] = {P["sts"].x, P["sts"].y - 100 * k};
}

} // namespace norm_skull
