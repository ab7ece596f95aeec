#include "ArticulatorRecipe.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"
#include "RecipeSteps.h"

#include <QStringList>
#include <array>
#include <cmath>
#include <vector>

namespace {

using enum TRecipeOp;

// ---- front views -----------------------------------------------------------

// "%L" and "%U" name the lower and upper group of the first or the second set.
const TRecipeStep kFrontViews[] = {
    {"%L.ciiifv", AssignFArt, "%L.ciii"},
    {"%L.cidrfv", AssignFArt, "%L.cidr"},
    {"%L.cidrlfv", AssignFArt, "%L.cidrl"},
    {"%L.ciiifvp", AssignFArt, "%L.cpg"},
    {"%L.cidrfvp", AssignFArt, "%L.cfgo"},
    {"%L.cidrlfvp", AssignFArt, "%L.cfgol"},
    {"%U.cisifv", AssignFArt, "%U.cisi"},
    {"%U.csdrfv", AssignFArt, "%U.csdr"},
    {"%U.csdrlfv", AssignFArt, "%U.csdrl"},
    {"%U.cisifvp", AssignFArt, "%U.csp"},
    {"%U.csdrfvp", AssignFArt, "%U.cftu"},
    {"%U.csdrlfvp", AssignFArt, "%U.cftul"},
};

// The unmoved position that the planned position is compared with.
const TRecipeStep kReferenceCopies[] = {
    {"UpperMain.csdrfvpr", Assign, "UpperMain.csdrfvp"},
    {"UpperMain.csdrlfvpr", Assign, "UpperMain.csdrlfvp"},
    {"LowerMain.cidrfvpr", Assign, "LowerMain.cidrfvp"},
    {"LowerMain.cidrlfvpr", Assign, "LowerMain.cidrlfvp"},
    {"UpperMain.cxcr", Assign3D, "UpperMain.cxcs"},
    {"UpperMain.cxdr", Assign3D, "UpperMain.cxds"},
    {"UpperMain.cxcrl", Assign3D, "UpperMain.cxcsl"},
    {"UpperMain.cxdrl", Assign3D, "UpperMain.cxdsl"},
};

// A setting that may be missing or unreadable; both count as 0.
double Lenient(double (IXMLArticulatorData::*get)() const, const IXMLArticulatorData& set)
{
    try {
        return (set.*get)();
    } catch (const EConvertError&) {
        return 0;
    }
}

bool SettingsAtRest(const IXMLArticulatorData& set)
{
    if (!set.HasChildNode(QStringLiteral("MidlineShift")))
        return true;
    return set.GetMidlineShift() == 0 && set.GetHorizRotIncCen() == 0 && set.GetRightMaxVertAdjust() == 0 &&
           set.GetLeftMaxVertAdjust() == 0 && Lenient(&IXMLArticulatorData::GetVerticalShift, set) == 0 &&
           Lenient(&IXMLArticulatorData::GetVertRotIncCen, set) == 0;
}

// ---- frame -------------------------------------------------------------------

struct TFramePoint {
    const char* Id;
    double X, Y, Z;
    bool High; // Y is the frame height instead
};

const TFramePoint kFrame[] = {
    {"Frame.p0", 0, 0, 0, false},     {"Frame.p1", 2000, -1400, 0, false}, {"Frame.p2", 12300, -1400, 0, false},
    {"Frame.p3", 12300, 0, 0, false}, {"Frame.p4", 0, 0, 0, true},         {"Frame.p5", 12300, 0, 0, true},
    {"Frame.p6", 12300, 0, 0, false}, {"Frame.p7", 0, 0, 0, false},        {"Frame.p8", 0, 0, 0, false},
    {"Frame.p9", -3500, 0, 0, false}, {"Frame.p10", -3500, 0, 0, true},
};

// ---- computed copies -------------------------------------------------------

enum class TCopyWhen { Always, SourceSet3D, SourceSet };
enum class TZRule { Keep, From, FromEither, Zero };

// Result := full 3-D copy of Source; then Z := Factor * Z of ZFrom (From), Z of
// ZFrom when it is set in 3-D else of ZElse (FromEither), or 0. The Z is written
// even when the copy was emptied. A row whose condition fails only empties an
// earlier copy (no element is created).
struct TCopyRow {
    const char* Result;
    const char* Source;
    TCopyWhen When = TCopyWhen::Always;
    TZRule Z = TZRule::Keep;
    const char* ZFrom = nullptr;
    const char* ZElse = nullptr;
    double Factor = 1;
};

using W = TCopyWhen;
using Z = TZRule;

const TCopyRow kFirstCopies[] = {
    {"LowerMain.ciii", "LowerMain.iii"},
    {"LowerMain.caii", "LowerMain.aii", W::Always, Z::From, "LowerMain.ciii"},
    {"LowerMain.cidr", "LowerMain.idr"},
    {"LowerMain.cidrl", "LowerMain.idrl"},
    {"LowerMain.ccim", "LowerMain.cim", W::SourceSet3D},
    {"LowerMain.cmim", "LowerMain.mim", W::Always, Z::FromEither, "LowerMain.ccim", "LowerMain.cidr"},
    {"LowerMain.crim", "LowerMain.rim", W::Always, Z::FromEither, "LowerMain.ccim", "LowerMain.cidr"},
    {"LowerMain.cpg", "LowerMain.pg", W::Always, Z::From, "LowerMain.ciii"},
    {"UpperMain.cisi", "UpperMain.isi"},
    {"UpperMain.casi", "UpperMain.asi", W::Always, Z::From, "UpperMain.cisi"},
    {"UpperMain.csdr", "UpperMain.sdr"},
    {"UpperMain.csdrl", "UpperMain.sdrl"},
    {"UpperMain.ccsm", "UpperMain.csm", W::SourceSet3D},
    {"UpperMain.cmsm", "UpperMain.msm", W::Always, Z::FromEither, "UpperMain.ccsm", "UpperMain.csdr"},
    {"UpperMain.crsm", "UpperMain.rsm", W::Always, Z::FromEither, "UpperMain.ccsm", "UpperMain.csdr"},
    {"UpperSplit.ccsc", "UpperSplit.csc"},
    {"UpperSplit.ccsp", "UpperSplit.csp"},
    {"UpperSplit.ccscl", "UpperSplit.cscl"},
    {"UpperSplit.ccspl", "UpperSplit.cspl"},
    {"UpperMain.css", "UpperMain.ss", W::Always, Z::From, "UpperMain.cisi"},
    {"UpperMain.csp", "UpperMain.sp", W::Always, Z::From, "UpperMain.cisi"},
    {"UpperMain.cpm", "UpperMain.pm", W::Always, Z::From, "UpperMain.csdr"},
};

const TCopyRow kSecondCopies[] = {
    {"LowerMain2.ciii", "LowerMain2.iii"},
    {"LowerMain2.caii", "LowerMain2.aii", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.cidr", "LowerMain2.idr"},
    {"LowerMain2.cidrl", "LowerMain2.idrl"},
    {"LowerMain2.ccim", "LowerMain2.cim", W::SourceSet3D},
    {"LowerMain2.cmim", "LowerMain2.mim", W::Always, Z::FromEither, "LowerMain2.ccim", "LowerMain2.cidr"},
    {"LowerMain2.crim", "LowerMain2.rim", W::Always, Z::FromEither, "LowerMain2.ccim", "LowerMain2.cidr"},
    {"LowerMain2.cmla", "LowerMain2.mla", W::Always, Z::From, "LowerMain2.cidr", nullptr, 0.75},
    {"LowerMain2.cmlal", "LowerMain2.mlal", W::SourceSet, Z::From, "LowerMain2.cidrl", nullptr, 0.75},
    {"LowerMain2.cgn", "LowerMain2.gn", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.cpgn", "LowerMain2.pgn", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.cpg", "LowerMain2.pg", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.cspg", "LowerMain2.spg", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.csm", "LowerMain2.sm", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.csym", "LowerMain2.sym", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.cma1", "LowerMain2.ma1", W::Always, Z::Zero},
    {"LowerMain2.cma2", "LowerMain2.ma2", W::Always, Z::Zero},
    {"LowerMain2.cma1l", "LowerMain2.ma1l", W::SourceSet, Z::Zero},
    {"LowerMain2.cma2l", "LowerMain2.ma2l", W::SourceSet, Z::Zero},
    {"LowerMain2.cid", "LowerMain2.id", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.ccri", "LowerMain2.cri", W::Always, Z::From, "LowerMain2.ciii"},
    {"LowerMain2.csyc", "LowerMain2.syc", W::Always, Z::From, "LowerMain2.ciii"},
    {"UpperMain2.cisi", "UpperMain2.isi"},
    {"UpperMain2.casi", "UpperMain2.asi", W::Always, Z::From, "UpperMain2.cisi"},
    {"UpperMain2.csdr", "UpperMain2.sdr"},
    {"UpperMain2.csdrl", "UpperMain2.sdrl"},
    {"UpperMain2.ccsm", "UpperMain2.csm", W::SourceSet3D},
    {"UpperMain2.cmsm", "UpperMain2.msm", W::Always, Z::FromEither, "UpperMain2.ccsm", "UpperMain2.csdr"},
    {"UpperMain2.crsm", "UpperMain2.rsm", W::Always, Z::FromEither, "UpperMain2.ccsm", "UpperMain2.csdr"},
    {"UpperSplit2.ccsc", "UpperSplit2.csc"},
    {"UpperSplit2.ccsp", "UpperSplit2.csp"},
    {"UpperSplit2.ccscl", "UpperSplit2.cscl"},
    {"UpperSplit2.ccspl", "UpperSplit2.cspl"},
    {"UpperMain2.cpm", "UpperMain2.pm", W::Always, Z::From, "UpperMain2.csdr"},
    {"UpperMain2.cpml", "UpperMain2.pml", W::SourceSet, Z::From, "UpperMain2.csdr"},
    {"UpperMain2.cpal", "UpperMain2.pal", W::Always, Z::From, "UpperMain2.cisi"},
    {"UpperMain2.css", "UpperMain2.ss", W::Always, Z::From, "UpperMain2.cisi"},
    {"UpperMain2.csp", "UpperMain2.sp", W::Always, Z::From, "UpperMain2.cisi"},
    {"UpperMain2.cmx1", "UpperMain2.mx1", W::Always, Z::Zero},
    {"UpperMain2.cmx2", "UpperMain2.mx2", W::Always, Z::Zero},
    {"UpperMain2.cmx1l", "UpperMain2.mx1l", W::SourceSet, Z::Zero},
    {"UpperMain2.cmx2l", "UpperMain2.mx2l", W::SourceSet, Z::Zero},
    {"UpperMain2.cpr", "UpperMain2.pr", W::Always, Z::From, "UpperMain2.cisi"},
    {"UpperMain2.ccrs", "UpperMain2.crs", W::Always, Z::From, "UpperMain2.cisi"},
};

// A copy row's ids, made once: the copies run for every articulator of every pass.
struct TCopyIds {
    QString Result, Source, ZFrom, ZElse;
};

template <std::size_t N>
std::vector<TCopyIds> CopyIds(const TCopyRow (&rows)[N])
{
    std::vector<TCopyIds> ids;
    for (const auto& row : rows)
        ids.push_back({RewriteId(row.Result, {}), RewriteId(row.Source, {}), RewriteId(row.ZFrom, {}),
                       RewriteId(row.ZElse, {})});
    return ids;
}

// The Z a copy row gives its copy; for Keep, none.
double CopyZ(const IXMLPointData& set, const TCopyRow& row, const TCopyIds& ids)
{
    switch (row.Z) {
    case Z::From: return row.Factor * ReadZ(set, ids.ZFrom);
    case Z::FromEither: return ReadZ(set, set.GetPointExists3D(ids.ZFrom) ? ids.ZFrom : ids.ZElse);
    case Z::Zero:
    case Z::Keep: break;
    }
    return 0;
}

template <std::size_t N>
void RunCopies(IXMLArticulatorData& set, const TCopyRow (&rows)[N], const std::vector<TCopyIds>& ids)
{
    // The copies are mostly new, and few rows read what an earlier one wrote.
    const std::shared_ptr<void> run = set.KeepNewCalculatedPoints();
    for (std::size_t i = 0; i < N; ++i) {
        const TCopyRow& row = rows[i];
        const QString &result = ids[i].Result, &source = ids[i].Source;
        // A copy left from a run when its source still existed would otherwise
        // stay, and the hinge and setting moves would turn it again every run.
        if ((row.When == W::SourceSet3D && !set.GetPointExists3D(source)) ||
            (row.When == W::SourceSet && !set.GetPointExists(source))) {
            set.ClearCalculationPoint(result);
            continue;
        }
        if (row.Z == Z::Keep) {
            set.Assign3DPoint(result, source);
            continue;
        }
        // The copy's Z is read from other landmarks than the copy, so the copy is
        // written once, with its Z, as the full copy and the Z written after it leave it.
        double x, y, z;
        if (set.GetPointCoordinates(source, x, y, z)) {
            set.SetCalculatedXYZ(result, x, y, CopyZ(set, row, ids[i]));
        } else {
            set.SetCalculatedZOnly(result, CopyZ(set, row, ids[i]));
        }
    }
}

// ---- maxillary cut construction ------------------------------------------------

// "%U" and "%S" name the upper and splint groups, "%l" the side's suffix; the
// aim point is the one working landmark UpperMain.ctp for every group and side.
const TRecipeStep kCutBack[] = {
    {"%U.cxci%l", Assign3D, "%U.csdr%l"},
    {"%U.cxcs%l", Assign3D, "%U.cxci%l"},
    {"%U.cxci%l", Grow, "UpperMain.ctp", -800},
    {"%U.cxcs%l", InverseProjection1, "%U.cxci%l %U.csdr%l", 3000},
    {"%U.cxci%l", Grow, "%U.cxcs%l", -300},
};
const TRecipeStep kCutFrontFromIncisor[] = {
    {"%U.cxdi%l", Assign3D, "%U.cisi"},
    {"%U.cxdi%l", Grow, "%U.csdr%l", -800},
};
const TRecipeStep kCutFront[] = {
    {"%U.cxds%l", Assign3D, "%U.cxdi%l"},
    {"%U.cxds%l", InverseProjection1, "%U.cxdi%l %U.cisi", -3000},
    {"%U.cxdi%l", Grow, "%U.cxds%l", -300},
};

// One group's and side's cut: the rewrite of the tables and the ids asked
// outside them, made once.
struct TCut {
    QString Upper, Split, Side;
    QString Incisor, SplintPoint, SplintCanine, Distal;
    // The results: the back cut's two landmarks and the front cut's two.
    QString Back, BackSide, Front, FrontSide;
    TCut(const QString& upper, const QString& split, const QString& side) : Upper(upper), Split(split), Side(side)
    {
        const TIdRewrite ids = {{"%U", upper}, {"%S", split}, {"%l", side}};
        Incisor = RewriteId("%U.cisi", ids);
        SplintPoint = RewriteId("%S.ccsp%l", ids);
        SplintCanine = RewriteId("%S.ccsc%l", ids);
        Distal = RewriteId("%U.csdr%l", ids);
        Back = RewriteId("%U.cxci%l", ids);
        BackSide = RewriteId("%U.cxcs%l", ids);
        Front = RewriteId("%U.cxdi%l", ids);
        FrontSide = RewriteId("%U.cxds%l", ids);
    }
};

// The cut's aim point: the one working landmark for every group and side.
const QString& AimId() { return LiteralId("UpperMain.ctp"); }

// The cut by the tables, step by step.
void CutBySteps(IXMLArticulatorData& set, const TCut& cut)
{
    const TIdRewrite ids = {{"%U", cut.Upper}, {"%S", cut.Split}, {"%l", cut.Side}};
    set.Assign3DPoint(AimId(), set.GetPointExists(cut.SplintPoint) ? cut.SplintPoint : cut.Incisor);
    RunSteps(set, kCutBack, nullptr, ids);
    if (set.GetPointExists(cut.SplintCanine)) {
        set.Assign3DPoint(cut.Front, cut.SplintCanine);
    } else {
        RunSteps(set, kCutFrontFromIncisor, nullptr, ids);
        set.GetCalculatedPointSafe(cut.Front)->SetZ(0.75 * ReadZ(set, cut.Distal));
    }
    RunSteps(set, kCutFront, nullptr, ids);
}

struct TXYZ {
    double x = 0, y = 0, z = 0;
};

// The Grow step on a landmark held here: its X and Y moved len along the line from c.
void GrowHeld(TXYZ& p, const TXYZ& c, double len)
{
    double dx = 0, dy = 0;
    GrowthOffset(c.x, c.y, p.x, p.y, len, dx, dy);
    p.x += dx;
    p.y += dy;
}

// The InverseProjection1 step into a landmark held here: its X and Y, its Z kept.
void InverseProjectHeld(TXYZ& p, const TXYZ& a, const TXYZ& b, double len)
{
    InverseProjectionPoint(a.x, a.y, b.x, b.y, len, p.x, p.y);
}

// CutBySteps worked out here, each result written once with what the steps leave
// in it: the steps write most results two or three times, and every run writes
// them anew. That holds while every landmark the steps read is set and no
// digitized landmark of a result's id is set, which the steps would read back or
// move instead of the result. False, with nothing written, otherwise.
bool CutAtOnce(IXMLArticulatorData& set, const TCut& cut)
{
    const bool splint = set.GetPointExists(cut.SplintPoint), canine = set.GetPointExists(cut.SplintCanine);
    TXYZ aim, incisor, distal, front;
    const auto read = [&](const QString& id, TXYZ& p) { return set.GetPointCoordinates(id, p.x, p.y, p.z); };
    if (!read(splint ? cut.SplintPoint : cut.Incisor, aim) || !read(cut.Incisor, incisor) ||
        !read(cut.Distal, distal) || (canine && !read(cut.SplintCanine, front)))
        return false;
    const QString* results[] = {&AimId(), &cut.Back, &cut.BackSide, &cut.Front, &cut.FrontSide};
    if (const IXMLPointsPtr digitized = set.Points())
        for (const QString* id : results)
            if (digitized->GetPointExists(*id))
                return false;
    TXYZ back = distal, backSide = distal;
    GrowHeld(back, aim, -800);
    InverseProjectHeld(backSide, back, distal, 3000);
    GrowHeld(back, backSide, -300);
    if (!canine) {
        front = incisor;
        GrowHeld(front, distal, -800);
        front.z = 0.75 * ReadZ(set, cut.Distal);
    }
    TXYZ frontSide = front;
    InverseProjectHeld(frontSide, front, incisor, -3000);
    GrowHeld(front, frontSide, -300);
    // In the order the steps first write them, which is the order a first run makes them in.
    const TXYZ* values[] = {&aim, &back, &backSide, &front, &frontSide};
    for (std::size_t i = 0; i < std::size(results); ++i)
        set.SetCalculatedXYZ(*results[i], values[i]->x, values[i]->y, values[i]->z);
    return true;
}

// The splint's points, when digitized, say where the cut runs.
void MaxillaryCut(IXMLArticulatorData& set, const TCut& cut)
{
    if (!CutAtOnce(set, cut))
        CutBySteps(set, cut);
}

// Both sides' cuts of the first groups (planned false) or of the planned groups.
void MaxillaryCuts(IXMLArticulatorData& set, bool planned)
{
    static const TCut cuts[2][2] = {
        {{"UpperMain", "UpperSplit", QString()}, {"UpperMain", "UpperSplit", "l"}},
        {{"UpperMain2", "UpperSplit2", QString()}, {"UpperMain2", "UpperSplit2", "l"}},
    };
    for (const TCut& cut : cuts[planned])
        MaxillaryCut(set, cut);
}

// ---- fossa and tuber points ---------------------------------------------------

double ReadY(const IXMLPointData& set, const QString& id)
{
    const auto p = set.GetPoint(id);
    return p ? p->GetY() : 0;
}

struct TFossaRow {
    const char* Result;
    const char* Source;
    double ZMillimetres; // sideways offset
    int Down;            // -1 for the tuber points, which go down by the offset
    bool Lower;          // the offset of the lower or of the upper jaw
};

const TFossaRow kFossa[] = {
    {"%L.cfgo", "%L.cidr", 6, 1, true},
    {"%L.cfgol", "%L.cidrl", -6, 1, true},
    {"%U.cftu", "%U.csdr", -4, -1, false},
    {"%U.cftul", "%U.csdrl", 4, -1, false},
};
constexpr std::size_t kFossaRows = std::size(kFossa);

// The results and sources of kFossa for the first groups (0) or the planned ones (1), made once.
struct TFossaIds {
    QStringList Results[kFossaRows];
    QString Sources[kFossaRows];
};

const TFossaIds& FossaIds(bool planned)
{
    static const std::array<TFossaIds, 2> ids = [] {
        std::array<TFossaIds, 2> all;
        for (int g = 0; g < 2; ++g) {
            const TIdRewrite rewrite = {{"%L", g ? QStringLiteral("LowerMain2") : QStringLiteral("LowerMain")},
                                        {"%U", g ? QStringLiteral("UpperMain2") : QStringLiteral("UpperMain")}};
            for (std::size_t i = 0; i < kFossaRows; ++i) {
                all[g].Results[i] = QStringList{RewriteId(kFossa[i].Result, rewrite)};
                all[g].Sources[i] = RewriteId(kFossa[i].Source, rewrite);
            }
        }
        return all;
    }();
    return ids[planned];
}

// The vertical offsets always come from the first groups.
void FossaAndTuber(IXMLArticulatorData& set, bool planned)
{
    static const QString cpg = "LowerMain.cpg", ciii = "LowerMain.ciii", csdr = "UpperMain.csdr",
                         csp = "UpperMain.csp";
    const double sLower = 0.8 * (ReadY(set, cpg) - ReadY(set, ciii));
    const double sUpper = 0.8 * (ReadY(set, csdr) - ReadY(set, csp));
    const TFossaIds& ids = FossaIds(planned);
    const IXMLPointsPtr digitized = set.Points();
    for (std::size_t i = 0; i < kFossaRows; ++i) {
        const TFossaRow& row = kFossa[i];
        const QStringList& result = ids.Results[i];
        const double down = row.Down * (row.Lower ? sLower : sUpper);
        double x, y, z;
        // The copy and its two moves in one write, where the moves would move the
        // copy: they move a digitized landmark of the id instead, when one is set.
        if (set.GetPointCoordinates(ids.Sources[i], x, y, z) &&
            !(digitized && digitized->GetPointExists(result.front()))) {
            set.SetCalculatedXYZ(result.front(), x + 0.0, y + down, z + row.ZMillimetres * 100);
            continue;
        }
        set.Assign3DPoint(result.front(), ids.Sources[i]);
        // Moves skip an emptied copy, so a missing source leaves no half-set point.
        set.Shift(result, row.ZMillimetres);
        set.Translate(result, 0, down);
    }
}

// ---- seeding of the planned groups ------------------------------------------

struct TSeedRow {
    const char* Needed; // all set in 3-D
    const char* Seeded; // each takes its first-group twin when not set in 3-D
};

const TSeedRow kSeeds[] = {
    {"LowerMain.iii LowerMain.idr LowerMain.idrl UpperMain2.isi UpperMain2.sdr UpperMain2.sdrl",
     "LowerMain2.iii LowerMain2.idr LowerMain2.idrl"},
    {"LowerMain.iii LowerMain.cim UpperMain2.isi UpperMain.csm", "LowerMain2.iii LowerMain2.cim"},
    {"UpperMain.isi UpperMain.sdr UpperMain.sdrl LowerMain2.iii LowerMain2.idr LowerMain2.idrl",
     "UpperMain2.isi UpperMain2.sdr UpperMain2.sdrl"},
    {"UpperMain.isi UpperMain.csm LowerMain2.iii LowerMain.cim", "UpperMain2.isi UpperMain2.csm"},
    {"UpperSplit.csc UpperSplit.csp UpperSplit.cscl UpperSplit.cspl UpperMain2.isi UpperMain2.sdr "
     "UpperMain2.sdrl",
     "UpperSplit2.csc UpperSplit2.csp UpperSplit2.cscl UpperSplit2.cspl"},
};

// "LowerMain2.iii" -> "LowerMain.iii".
QString FirstGroupTwin(const QString& id)
{
    const int dot = id.indexOf(QLatin1Char('.'));
    return id.left(dot - 1) + id.mid(dot);
}

void SeedPlannedGroups(IXMLArticulatorData& set)
{
    for (const auto& row : kSeeds) {
        bool ready = true;
        for (const auto& id : LiteralIds(row.Needed))
            ready = ready && set.GetPointExists3D(id);
        if (!ready)
            continue;
        for (const auto& id : LiteralIds(row.Seeded))
            if (!set.GetPointExists3D(id))
                set.Assign3DInputPoint(id, FirstGroupTwin(id));
    }
}

// ---- hinge and setting moves ------------------------------------------------

const char* const kHinged =
    "LowerMain.ciii LowerMain.caii LowerMain.ccim LowerMain.cmim LowerMain.crim LowerMain.cidr LowerMain.cidrl "
    "LowerMain.cpg LowerMain.cfgo LowerMain.cfgol "
    "LowerMain2.ciii LowerMain2.caii LowerMain2.ccim LowerMain2.cmim LowerMain2.crim LowerMain2.cidr "
    "LowerMain2.cidrl LowerMain2.cmla LowerMain2.cmlal LowerMain2.cgn LowerMain2.cpgn LowerMain2.cpg "
    "LowerMain2.cspg LowerMain2.csm LowerMain2.csym LowerMain2.cma1 LowerMain2.cma2 LowerMain2.cma1l "
    "LowerMain2.cma2l LowerMain2.cid LowerMain2.ccri LowerMain2.csyc LowerMain2.cfgo LowerMain2.cfgol "
    "Frame.p4 Frame.p5 Frame.p6";

const char* const kPlanned =
    "LowerMain2.ciii LowerMain2.caii LowerMain2.ccim LowerMain2.cmim LowerMain2.crim LowerMain2.cidr "
    "LowerMain2.cidrl LowerMain2.cmla LowerMain2.cmlal LowerMain2.cgn LowerMain2.cpgn LowerMain2.cpg "
    "LowerMain2.cspg LowerMain2.csm LowerMain2.csym LowerMain2.cma1 LowerMain2.cma2 LowerMain2.cma1l "
    "LowerMain2.cma2l LowerMain2.cid LowerMain2.ccri LowerMain2.csyc "
    "UpperMain2.cisi UpperMain2.casi UpperMain2.ccsm UpperMain2.cmsm UpperMain2.crsm UpperMain2.csdr "
    "UpperMain2.csdrl "
    "UpperSplit2.ccsc UpperSplit2.ccsp UpperSplit2.ccscl UpperSplit2.ccspl "
    "UpperMain2.cxci UpperMain2.cxcs UpperMain2.cxcil UpperMain2.cxcsl UpperMain2.cxdi UpperMain2.cxds "
    "UpperMain2.cxdil UpperMain2.cxdsl UpperMain2.cftu UpperMain2.cftul "
    "LowerMain2.cfgo LowerMain2.cfgol "
    "UpperMain2.cpm UpperMain2.cpml UpperMain2.cpal UpperMain2.css UpperMain2.csp UpperMain2.cmx1 "
    "UpperMain2.cmx2 UpperMain2.cmx1l UpperMain2.cmx2l UpperMain2.cpr UpperMain2.ccrs";

enum class TMove { Shift, RotateHoriz, Rotate3DRight, Rotate3DLeft, ShiftVert, RotateVert };

struct TSettingMove {
    const char* Setting;
    double (IXMLArticulatorData::*Get)() const;
    TMove Move;
};

const TSettingMove kSettingMoves[] = {
    {"MidlineShift", &IXMLArticulatorData::GetMidlineShift, TMove::Shift},
    {"HorizRotIncCen", &IXMLArticulatorData::GetHorizRotIncCen, TMove::RotateHoriz},
    {"RightMaxVertAdjust", &IXMLArticulatorData::GetRightMaxVertAdjust, TMove::Rotate3DRight},
    {"LeftMaxVertAdjust", &IXMLArticulatorData::GetLeftMaxVertAdjust, TMove::Rotate3DLeft},
    {"VerticalShift", &IXMLArticulatorData::GetVerticalShift, TMove::ShiftVert},
    {"VertRotIncCen", &IXMLArticulatorData::GetVertRotIncCen, TMove::RotateVert},
};

// The planned landmarks a move turns: all of them, or all but its pivots.
struct TMovedIds {
    QString cisi = "UpperMain2.cisi", csdr = "UpperMain2.csdr", csdrl = "UpperMain2.csdrl";
    QStringList All = LiteralIds(kPlanned);
    QStringList ButIncisor = Without({cisi});
    QStringList ButRightAxis = Without({cisi, csdrl});
    QStringList ButLeftAxis = Without({cisi, csdr});
    QStringList Without(std::initializer_list<QString> pivots) const
    {
        QStringList rest = All;
        for (const auto& p : pivots)
            rest.removeAll(p);
        return rest;
    }
};

void MovePlannedGroups(IXMLArticulatorData& set)
{
    static const TMovedIds ids;
    static const std::array<QString, std::size(kSettingMoves)> settings = [] {
        std::array<QString, std::size(kSettingMoves)> names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = QLatin1String(kSettingMoves[i].Setting);
        return names;
    }();
    const QStringList& M = ids.All;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const TSettingMove& m = kSettingMoves[i];
        if (!set.HasChildNode(settings[i]) || !set.GetPointExists(ids.cisi))
            continue;
        const double v = (set.*m.Get)();
        switch (m.Move) {
        case TMove::Shift: set.Shift(M, v); break;
        case TMove::RotateHoriz: set.RotateHoriz(ids.ButIncisor, ids.cisi, -v); break;
        case TMove::Rotate3DRight: set.Rotate3D(ids.ButRightAxis, ids.cisi, ids.csdrl, v); break;
        case TMove::Rotate3DLeft: set.Rotate3D(ids.ButLeftAxis, ids.cisi, ids.csdr, -v); break;
        case TMove::ShiftVert: set.ShiftVert(M, v); break;
        case TMove::RotateVert: set.RotateVert(ids.ButIncisor, ids.cisi, -v); break;
        }
    }
}

} // namespace

void CalculateArticulatorFrontViewPoints(IXMLArticulatorData& set)
{
    RunSteps(set, kFrontViews, nullptr, {{"%L", QStringLiteral("LowerMain")}, {"%U", QStringLiteral("UpperMain")}});
    if (!ParentIs(set, "Simulation") && SettingsAtRest(set))
        RunSteps(set, kReferenceCopies);
    RunSteps(set, kFrontViews, nullptr, {{"%L", QStringLiteral("LowerMain2")}, {"%U", QStringLiteral("UpperMain2")}});
}

void CalculateArticulatorPoints(IXMLArticulatorData& set)
{
    // A simulation's set holds the copy of its stage's results, moves included;
    // moving it again would add the moves up at every recomputation.
    if (!ParentIs(set, "Stage"))
        return;

    static const std::array<QString, std::size(kFrame)> frameIds = [] {
        std::array<QString, std::size(kFrame)> ids;
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = QLatin1String(kFrame[i].Id);
        return ids;
    }();
    const double H = set.GetArticulatorType() == QLatin1String("SAMII") ? 9200 : 10700;
    for (std::size_t i = 0; i < frameIds.size(); ++i) {
        const TFramePoint& f = kFrame[i];
        set.SetCalculatedXYZ(frameIds[i], f.X, f.High ? H : f.Y, f.Z);
    }
    const double hinge = RadToDeg(std::atan(set.GetPinHeight() * 100 / set.GetPoint(frameIds[2])->GetX()));

    static const std::vector<TCopyIds> firstCopies = CopyIds(kFirstCopies), secondCopies = CopyIds(kSecondCopies);
    RunCopies(set, kFirstCopies, firstCopies);
    MaxillaryCuts(set, false);
    FossaAndTuber(set, false);
    SeedPlannedGroups(set);
    RunCopies(set, kSecondCopies, secondCopies);
    MaxillaryCuts(set, true);
    FossaAndTuber(set, true);
    set.Rotate(LiteralIds(kHinged), QStringLiteral("Frame.p0"), hinge);
    MovePlannedGroups(set);
}
