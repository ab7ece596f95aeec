#include "Stage.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "Point.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {
void SetExisting(IXMLNode& stage, const QString& name, const QString& value)
{
    if (!stage.SetChildText(name, value))
        throw EXMLError(QStringLiteral("Stage %1 has no \"%2\" element.").arg(stage.ChildText("No"), name));
}
} // namespace

void TXMLStage::RegisterChildNodes()
{
    TXMLDataSet::RegisterChildNodes();
    RegisterChildNode("CDS", MakeNode<TXMLCDS>);
    RegisterChildNode("DateOfRusStages", MakeNode<TXMLDate>);
    RegisterChildNode("DateOfTeeth", MakeNode<TXMLDate>);
    RegisterChildNode("DateOfHeight", MakeNode<TXMLDate>);
    RegisterChildNode("ForcedSkeletalAge", MakeNode<TXMLAge>);
    RegisterChildNode("ForcedDentalAge", MakeNode<TXMLAge>);
}

void TXMLStage::SetStageType(const QString& value)
{
    SetExisting(*this, QStringLiteral("Type"), value);
}

void TXMLStage::SetRegimenName(const QString& value)
{
    SetExisting(*this, QStringLiteral("Regimen"), value);
}

// ---- cross-view transfer ----------------------------------------------------------

namespace {

// One side of an arch model: the molar seen on the lateral view is placed on the
// arch as a shadow tooth, and the lateral set gets a point at the arch's molar
// distance from the incisor with a companion point off it.
// The ids are held as texts, so the many calls per pass convert nothing.
struct TArchSide {
    double S;           // which side of the arch the tooth goes to
    QString Incisor;    // lateral incisor tip, start of the measured span
    QString Molar;      // lateral molar point, end of the span ...
    QString Cusp;       // ... measured along the incisor-to-cusp line
    QString GrowToward; // lateral molar point the incisor copy is grown toward
    QString OwnMolar;   // the side's own lateral landmarks, used instead of
    QString OwnCusp;    // the three above when the lateral set holds both
    QString OwnGrowToward;
    QString Canine; // arch landmarks ("LIM" is the arch's incisor on both sides)
    QString ArchMolar;
    QString ToothMesial;
    QString ToothDistal;
    QString ShadowMesial; // results on the arch set
    QString ShadowDistal;
    QString Projection; // the arch tooth projected on the line ref1-ref2
    QString AtMolar;    // results on the lateral set
    QString Companion;
    QString CompanionLine;
    double CompanionLength;
};

// Lower arch, left side then right side.
const TArchSide kLowerArch[] = {
    {-1.0, "iii", "mim", "cim", "mip", "miml", "ciml", "mipl", "LCM", "LMM", "l6m", "l6d", "lal6m", "lal6d", "l6mp",
     "mipal", "mipapl", "iii", 1000},
    {+1.0, "iii", "mim", "cim", "mip", {}, {}, {}, "RCM", "RMM", "r6m", "r6d", "lar6m", "lar6d", "r6mp", "mipa",
     "mipap", "isi", 1000},
};

// Upper arch, left side then right side.
const TArchSide kUpperArch[] = {
    {+1.0, "isi", "msm", "csm", "msp", "msml", "csml", "mspl", "LCM", "LMM", "l6m", "l6d", "lal6m", "lal6d", "l6mp",
     "mspal", "mspapl", "isi", -1000},
    {-1.0, "isi", "msm", "csm", "msp", {}, {}, {}, "RCM", "RMM", "r6m", "r6d", "lar6m", "lar6d", "r6mp", "mspa",
     "mspap", "isi", -1000},
};

void PlaceMolars(IXMLPointData& arch, const IXMLPointDataPtr& lat, const TArchSide (&sides)[2])
{
    for (const TArchSide& side : sides) {
        const bool own =
            !side.OwnMolar.isNull() && lat->GetPointExists(side.OwnMolar) && lat->GetPointExists(side.OwnCusp);
        const QString& molar = own ? side.OwnMolar : side.Molar;
        const QString& cusp = own ? side.OwnCusp : side.Cusp;
        const QString& growToward = own ? side.OwnGrowToward : side.GrowToward;
        const QString lim = QStringLiteral("LIM"), ref1 = QStringLiteral("ref1"), ref2 = QStringLiteral("ref2");
        arch.PlaceShadowToothOnArch(side.S, lat, side.Incisor, molar, side.Incisor, cusp, lim, side.Canine,
                                    side.ArchMolar, side.ToothMesial, side.ToothDistal, side.ShadowMesial,
                                    side.ShadowDistal);
        arch.CalculateProjection(side.Projection, side.ToothMesial, ref1, ref2);
        lat->AssignPoint(side.AtMolar, side.Incisor);
        lat->Grow({side.AtMolar}, growToward, -arch.GetLength(ref1, side.Projection));
        lat->CalculateInverseProjection1(side.Companion, side.AtMolar, side.CompanionLine, side.CompanionLength);
    }
}

QStringList Prefixed(const QString& prefix, const QStringList& ids)
{
    QStringList out;
    for (const QString& id : ids)
        out << prefix + id;
    return out;
}

// The lateral ("Lat") and articulator ("Art") sets of the stage.
enum TView { Lat, Art };

// Landmarks of one set carried rigidly from its line Base-Dir onto the other
// set's line Base-Dir: Sources[i] becomes Targets[i].
struct TTransferRow {
    int No;
    TView From;
    QString FromBase, FromDir;
    TView To;
    QString ToBase, ToDir;
    QStringList Sources;
    QStringList Targets;
};

// Rows that run one after another. A block whose rows read no landmark that one
// of them writes has each carry worked out before the first is written, and a
// landmark that several of its rows carry is written once, with the last value,
// when the first row to carry it would have created it: the sets end as the rows
// one after another leave them, with fewer writes.
struct TTransferBlock {
    TTransferBlock(std::initializer_list<TTransferRow> rows);
    std::vector<TTransferRow> Rows;
    // Each landmark the block writes, once: its set and id.
    struct TTarget {
        TView To;
        const QString* Id;
    };
    std::vector<TTarget> Targets;
    // Slots[r][i]: the landmark of Targets that Rows[r] writes for its i-th source.
    std::vector<std::vector<int>> Slots;
    // Whether no row reads what a row writes (otherwise the rows run one by one).
    bool Independent = true;
    // SameLines[r]: the first row carrying between the same two lines as Rows[r]
    // (r itself for the first): the rows of a block share a few lines, and where
    // nothing is written before every carry is worked out, one carry serves them all.
    std::vector<std::size_t> SameLines;

private:
    bool Reads(const TTransferRow& r, TView view, const QString& id) const;
};

bool CarryBetweenSameLines(const TTransferRow& a, const TTransferRow& b)
{
    return a.From == b.From && a.To == b.To && a.FromBase == b.FromBase && a.FromDir == b.FromDir &&
           a.ToBase == b.ToBase && a.ToDir == b.ToDir;
}

TTransferBlock::TTransferBlock(std::initializer_list<TTransferRow> rows) : Rows(rows)
{
    for (const TTransferRow& r : Rows) {
        // A row whose lists do not pair up would silently do nothing.
        Q_ASSERT(r.Sources.size() == r.Targets.size());
        std::vector<int>& rowSlots = Slots.emplace_back();
        for (const QString& t : r.Targets) {
            int slot = 0;
            while (slot < int(Targets.size()) && !(Targets[slot].To == r.To && *Targets[slot].Id == t))
                ++slot;
            if (slot == int(Targets.size()))
                Targets.push_back({r.To, &t});
            rowSlots.push_back(slot);
        }
    }
    for (const TTarget& t : Targets)
        for (const TTransferRow& r : Rows)
            Independent = Independent && !Reads(r, t.To, *t.Id);
    for (std::size_t r = 0; r < Rows.size(); ++r) {
        std::size_t first = 0;
        while (!CarryBetweenSameLines(Rows[first], Rows[r]))
            ++first;
        SameLines.push_back(first);
    }
}

bool TTransferBlock::Reads(const TTransferRow& r, TView view, const QString& id) const
{
    return (r.To == view && (r.ToBase == id || r.ToDir == id)) ||
           (r.From == view && (r.FromBase == id || r.FromDir == id || r.Sources.contains(id)));
}

// Rows 1 to 10: the lateral jaws into the articulator's unmoved groups.
const TTransferBlock& UnmovedJawsIn()
{
    static const TTransferBlock rows = {
        {1, Lat, "isi", "csm", Art, "UpperMain.isi", "UpperMain.csm", {"asi"}, {"UpperMain.asi"}},
        {2, Lat, "isi", "sdr", Art, "UpperMain.isi", "UpperMain.sdr", {"asi"}, {"UpperMain.asi"}},
        {3, Lat, "isi", "sdr", Art, "UpperMain.isi", "UpperMain.sdr", {"ss", "sp", "pm"},
         {"UpperMain.ss", "UpperMain.sp", "UpperMain.pm"}},
        {4, Lat, "csm", "isi", Art, "UpperMain.csm", "UpperMain.isi", {"rsm", "msm"}, {"UpperMain.rsm", "UpperMain.msm"}},
        {5, Lat, "sdr", "isi", Art, "UpperMain.sdr", "UpperMain.isi", {"rsm", "msm"}, {"UpperMain.rsm", "UpperMain.msm"}},
        {6, Lat, "iii", "cim", Art, "LowerMain.iii", "LowerMain.cim", {"aii"}, {"LowerMain.aii"}},
        {7, Lat, "iii", "idr", Art, "LowerMain.iii", "LowerMain.idr", {"aii"}, {"LowerMain.aii"}},
        {8, Lat, "iii", "idr", Art, "LowerMain.iii", "LowerMain.idr", {"pg"}, {"LowerMain.pg"}},
        {9, Lat, "cim", "iii", Art, "LowerMain.cim", "LowerMain.iii", {"rim", "mim"}, {"LowerMain.rim", "LowerMain.mim"}},
        {10, Lat, "idr", "iii", Art, "LowerMain.idr", "LowerMain.iii", {"rim", "mim"},
         {"LowerMain.rim", "LowerMain.mim"}},
    };
    return rows;
}

// Rows 12 to 15: the computed unmoved jaws back into the lateral view, both
// through the articulator's upper jaw.
const TTransferBlock& UnmovedJawsBack()
{
    static const TTransferBlock rows = {
        {12, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm",
         {"UpperMain.cisi", "UpperMain.ccsm", "UpperMain.casi", "UpperMain.crsm", "UpperMain.cmsm"},
         {"laisi", "lacsm", "laasi", "larsm", "lamsm"}},
        {13, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr",
         {"UpperMain.cisi", "UpperMain.csdr", "UpperMain.csdrl", "UpperSplit.ccsc", "UpperSplit.ccsp",
          "UpperSplit.ccscl", "UpperSplit.ccspl", "UpperMain.ccsm", "UpperMain.casi", "UpperMain.crsm",
          "UpperMain.cmsm"},
         {"laisi", "lasdr", "lasdrl", "lacsc", "lacsp", "lacscl", "lacspl", "lacsm", "laasi", "larsm", "lamsm"}},
        {14, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm",
         {"LowerMain.ciii", "LowerMain.ccim", "LowerMain.caii", "LowerMain.crim", "LowerMain.cmim"},
         {"laiii", "lacim", "laaii", "larim", "lamim"}},
        {15, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr",
         {"LowerMain.ciii", "LowerMain.cidr", "LowerMain.cidrl", "LowerMain.ccim", "LowerMain.caii", "LowerMain.crim",
          "LowerMain.cmim"},
         {"laiii", "laidr", "laidrl", "lacim", "laaii", "larim", "lamim"}},
    };
    return rows;
}

const QStringList kL11{"pm", "pml", "pal", "ss", "sp", "mx1", "mx2", "mx1l", "mx2l", "pr", "crs"};
const QStringList kL15{"mla", "mlal", "gn", "pgn", "pg", "spg", "sm", "sym", "ma1", "ma2", "ma1l", "ma2l",
                       "id", "cri", "syc"};

// Rows 16 to 19: lateral landmarks into the moved upper group.
const TTransferBlock& MovedUpperIn()
{
    static const TTransferBlock rows = {
        {16, Lat, "isi", "csm", Art, "UpperMain2.isi", "UpperMain2.csm", {"asi"}, {"UpperMain2.asi"}},
        {17, Lat, "isi", "csm", Art, "UpperMain2.isi", "UpperMain2.csm", kL11, Prefixed("UpperMain2.", kL11)},
        {18, Lat, "isi", "sdr", Art, "UpperMain2.isi", "UpperMain2.sdr", {"asi"}, {"UpperMain2.asi"}},
        {19, Lat, "isi", "sdr", Art, "UpperMain2.isi", "UpperMain2.sdr", kL11, Prefixed("UpperMain2.", kL11)},
    };
    return rows;
}

// Rows 22 to 29: lateral landmarks into the moved groups.
const TTransferBlock& MovedJawsIn()
{
    static const TTransferBlock rows = {
        {22, Lat, "csm", "isi", Art, "UpperMain2.csm", "UpperMain2.isi", {"rsm", "msm"},
         {"UpperMain2.rsm", "UpperMain2.msm"}},
        {23, Lat, "sdr", "isi", Art, "UpperMain2.sdr", "UpperMain2.isi", {"rsm", "msm"},
         {"UpperMain2.rsm", "UpperMain2.msm"}},
        {24, Lat, "iii", "cim", Art, "LowerMain2.iii", "LowerMain2.cim", {"aii"}, {"LowerMain2.aii"}},
        {25, Lat, "iii", "cim", Art, "LowerMain2.iii", "LowerMain2.cim", kL15, Prefixed("LowerMain2.", kL15)},
        {26, Lat, "iii", "idr", Art, "LowerMain2.iii", "LowerMain2.idr", {"aii"}, {"LowerMain2.aii"}},
        {27, Lat, "iii", "idr", Art, "LowerMain2.iii", "LowerMain2.idr", kL15, Prefixed("LowerMain2.", kL15)},
        {28, Lat, "cim", "iii", Art, "LowerMain2.cim", "LowerMain2.iii", {"rim", "mim"},
         {"LowerMain2.rim", "LowerMain2.mim"}},
        {29, Lat, "idr", "iii", Art, "LowerMain2.idr", "LowerMain2.iii", {"rim", "mim"},
         {"LowerMain2.rim", "LowerMain2.mim"}},
    };
    return rows;
}

// Rows 31 to 38: the computed moved jaws back into the lateral view, through the
// articulator's unmoved upper jaw; the targets end in "2".
const TTransferBlock& MovedJawsBack()
{
    static const QStringList upperSources{
        "UpperMain2.cftu", "UpperMain2.cftul", "UpperMain2.cpm", "UpperMain2.cpml", "UpperMain2.cpal",
        "UpperMain2.css", "UpperMain2.csp", "UpperMain2.cmx1", "UpperMain2.cmx2", "UpperMain2.cmx1l",
        "UpperMain2.cmx2l", "UpperMain2.cpr", "UpperMain2.ccrs"};
    static const QStringList upperTargets{"laftu2", "laftul2", "lapm2",   "lapml2",  "lapal2", "lass2",  "lasp2",
                                          "lamx12", "lamx22",  "lamx1l2", "lamx2l2", "lapr2",  "lacrs2"};
    static const QStringList lowerSources{
        "LowerMain2.cfgo", "LowerMain2.cfgol", "LowerMain2.cmla", "LowerMain2.cmlal", "LowerMain2.cgn",
        "LowerMain2.cpgn", "LowerMain2.cpg",   "LowerMain2.cspg", "LowerMain2.csm",   "LowerMain2.csym",
        "LowerMain2.cma1", "LowerMain2.cma2",  "LowerMain2.cma1l", "LowerMain2.cma2l", "LowerMain2.cid",
        "LowerMain2.ccri", "LowerMain2.csyc"};
    static const QStringList lowerTargets{"lafgo2", "lafgol2", "lamla2", "lamlal2", "lagn2",  "lapgn2",
                                          "lapg2",  "laspg2",  "lasm2",  "lasym2",  "lama12", "lama22",
                                          "lama1l2", "lama2l2", "laid2", "lacri2",  "lasyc2"};
    static const TTransferBlock rows = {
        {31, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm",
         {"UpperMain2.cisi", "UpperMain2.ccsm", "UpperMain2.casi", "UpperMain2.crsm", "UpperMain2.cmsm"},
         {"laisi2", "lacsm2", "laasi2", "larsm2", "lamsm2"}},
        {32, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm", upperSources, upperTargets},
        {33, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr", upperSources, upperTargets},
        {34, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr",
         {"UpperMain2.cisi", "UpperMain2.csdr", "UpperMain2.csdrl", "UpperSplit2.ccsc", "UpperSplit2.ccsp",
          "UpperSplit2.ccscl", "UpperSplit2.ccspl", "UpperMain2.ccsm", "UpperMain2.casi", "UpperMain2.crsm",
          "UpperMain2.cmsm", "UpperMain2.cxci", "UpperMain2.cxcs", "UpperMain2.cxdi", "UpperMain2.cxds",
          "UpperMain2.cxcil", "UpperMain2.cxcsl", "UpperMain2.cxdil", "UpperMain2.cxdsl"},
         {"laisi2", "lasdr2", "lasdrl2", "lacsc2", "lacsp2", "lacscl2", "lacspl2", "lacsm2", "laasi2", "larsm2",
          "lamsm2", "laxci2", "laxcs2", "laxdi2", "laxds2", "laxcil2", "laxcsl2", "laxdil2", "laxdsl2"}},
        {35, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm",
         {"LowerMain2.ciii", "LowerMain2.ccim", "LowerMain2.caii", "LowerMain2.crim", "LowerMain2.cmim"},
         {"laiii2", "lacim2", "laaii2", "larim2", "lamim2"}},
        {36, Art, "UpperMain.cisi", "UpperMain.ccsm", Lat, "isi", "csm", lowerSources, lowerTargets},
        {37, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr", lowerSources, lowerTargets},
        {38, Art, "UpperMain.cisi", "UpperMain.csdr", Lat, "isi", "sdr",
         {"LowerMain2.ciii", "LowerMain2.cidr", "LowerMain2.cidrl", "LowerMain2.ccim", "LowerMain2.caii",
          "LowerMain2.crim", "LowerMain2.cmim"},
         {"laiii2", "laidr2", "laidrl2", "lacim2", "laaii2", "larim2", "lamim2"}},
    };
    return rows;
}

// Rows 20 and 21: the moved split segment of one side turned by how much its
// angle to the jaw changed between the unmoved and the moved upper jaw.
struct TSplitRotation {
    QString Split, Split2;   // the split segment's canine point, unmoved and moved
    QString Distal, Distal2; // the jaw's point behind the split, unmoved and moved
    QStringList Turned;
};

const std::vector<TSplitRotation>& SplitRotations()
{
    static const std::vector<TSplitRotation> rotations = {
        {"UpperSplit.csc", "UpperSplit2.csc", "UpperMain.sdr", "UpperMain2.sdr",
         {"UpperMain2.casi", "UpperMain2.cpal", "UpperMain2.css", "UpperMain2.csp", "UpperMain2.cpr",
          "UpperMain2.ccrs", "UpperMain2.cxdi", "UpperMain2.cxds"}},
        {"UpperSplit.cscl", "UpperSplit2.cscl", "UpperMain.sdrl", "UpperMain2.sdrl",
         {"UpperMain2.cxdil", "UpperMain2.cxdsl"}},
    };
    return rotations;
}

void RotateSplit(IXMLPointData& art, const TSplitRotation& r)
{
    static const QString incisor = QStringLiteral("UpperMain.isi");
    static const QString incisor2 = QStringLiteral("UpperMain2.isi");
    for (const QString* id : {&r.Split, &r.Distal, &r.Split2, &incisor2, &r.Distal2})
        if (!art.GetPointExists(*id))
            return;
    const double a1 = art.GetAngleFromLineLToK(incisor, r.Split, incisor, r.Distal);
    const double a2 = art.GetAngleFromLineLToK(incisor2, r.Split2, incisor2, r.Distal2);
    art.Rotate(r.Turned, incisor2, a1 - a2);
}

// Row 39: the lateral lower jaw copied as "la" landmarks (target, source), and
// row 41: those of them carried with the articulator's lower incisor.
const std::vector<std::pair<QString, QString>>& LowerJawCopies()
{
    static const std::vector<std::pair<QString, QString>> copies = {
        {"laar", "ar"},     {"laara", "ara"}, {"lacds", "cds"}, {"lacd", "cd"},   {"lacdp", "cdp"},
        {"larls", "rls"},   {"larli", "rli"}, {"lago", "go"},   {"lamlp", "mlp"}, {"laag", "ag"},
        {"lamla", "mla"},   {"lagn", "gn"},   {"lapgn", "pgn"}, {"lapg", "pg"},   {"laspg", "spg"},
        {"lasm", "sm"},     {"lasym", "sym"}, {"lama1", "ma1"}, {"lama2", "ma2"}, {"laiip", "iip"},
        {"laiic", "iic"},   {"lamip", "mip"}, {"laoim", "oim"}, {"laopa", "opa"}, {"laopp", "opp"},
        {"lapop", "pop"},   {"lamop", "mop"}, {"laopc", "opc"}, {"lacp", "cp"},
    };
    return copies;
}

const QStringList kLowerJawCarried{"laar",  "laara", "lacds", "lacd",  "lacdp", "larls", "larli",
                                   "lago",  "lamlp", "laag",  "lamla", "lagn",  "lapgn", "lapg",
                                   "laspg", "lasm",  "lasym", "lama1", "lama2", "laiip", "laiic",
                                   "lamip", "laoim", "lapop", "lamop"};

// Whether row 41 carries the copy of LowerJawCopies()[i].
const std::vector<bool>& CarriedCopies()
{
    static const std::vector<bool> carried = [] {
        std::vector<bool> flags;
        for (const auto& copy : LowerJawCopies())
            flags.push_back(kLowerJawCarried.contains(copy.first));
        return flags;
    }();
    return carried;
}

// Rows 39 and 41 at once: a copy that row 41 carries from the line iii-tp2 onto
// laiii-tp1 is written once, where the carry puts it, rather than copied and then
// carried. Row 41 reads back what rows 39 and 40 write, the copies and tp1 and
// tp2 from the given landmarks, while no digitized landmark of one of those ids
// comes before the derived one. False, with nothing written, otherwise or when
// row 41 has no line.
bool CopyCarriedLowerJaw(IXMLPointData& lat, const QString& tp2Source, const QString& tp1Source)
{
    static const QString iii = "iii", laiii = "laiii", tp1 = "tp1", tp2 = "tp2";
    if (const IXMLPointsPtr digitized = lat.Points()) {
        if (digitized->GetHasPoint(tp1) || digitized->GetHasPoint(tp2))
            return false;
        for (const QString& id : kLowerJawCarried)
            if (digitized->GetHasPoint(id))
                return false;
    }
    double x[4], y[4], z = 0;
    if (!TXMLDataSet::CarriedAt(lat, iii, x[0], y[0]) || !lat.GetPointCoordinates(tp2Source, x[1], y[1], z) ||
        !TXMLDataSet::CarriedAt(lat, laiii, x[2], y[2]) || !lat.GetPointCoordinates(tp1Source, x[3], y[3], z))
        return false;
    const TSuperimposition move(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]);
    const auto& copies = LowerJawCopies();
    // The copies read only their sources, which are none of them.
    const std::shared_ptr<void> run = lat.KeepNewCalculatedPoints();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const auto& [target, source] = copies[i];
        double sx = 0, sy = 0, cx = 0, cy = 0;
        if (!CarriedCopies()[i] || !lat.GetPointCoordinates(source, sx, sy, z)) {
            lat.AssignPoint(target, source);
            continue;
        }
        move.Map(sx, sy, cx, cy);
        // A carry that is not a number empties the copy it was given.
        if (!std::isfinite(cx) || !std::isfinite(cy))
            lat.AssignPoint(target, source);
        lat.SetCalculatedXY(target, cx, cy);
    }
    return true;
}

} // namespace

void TXMLStage::Update(const IXMLPredefinedStructuresPtr& PSS)
{
    const IXMLPointDataPtr lat = Lateral();
    if (!lat)
        return;
    if (const IXMLPointDataPtr lower = LowerArch())
        PlaceMolars(*lower, lat, kLowerArch);
    if (const IXMLPointDataPtr upper = UpperArch())
        PlaceMolars(*upper, lat, kUpperArch);

    const IXMLArticulatorDataPtr art = Articulator();
    if (!art)
        return;
    const auto set = [&](TView view) { return view == Lat ? lat : IXMLPointDataPtr(art); };
    const auto oneByOne = [&](const TTransferBlock& block) {
        for (const TTransferRow& r : block.Rows)
            RelokMCrossXY(set(r.To), r.Targets, r.ToBase, r.ToDir, set(r.From), r.Sources, r.FromBase, r.FromDir);
    };
    const auto transfer = [&](const TTransferBlock& block) {
        if (!block.Independent)
            return oneByOne(block);
        struct TCarried {
            double x, y;
            bool carried = false;
        };
        std::vector<TCarried> carried(block.Targets.size());
        std::vector<int> order; // the landmarks in the order the rows first carry them
        order.reserve(carried.size());
        std::vector<std::optional<TSuperimposition>> moves(block.Rows.size());
        for (std::size_t n = 0; n < block.Rows.size(); ++n) {
            const TTransferRow& r = block.Rows[n];
            const IXMLPointDataPtr &from = set(r.From), &to = set(r.To);
            auto& move = moves[n];
            move = block.SameLines[n] < n ? moves[block.SameLines[n]]
                                          : CrossMove(*to, r.ToBase, r.ToDir, *from, r.FromBase, r.FromDir);
            if (!move)
                continue;
            for (qsizetype i = 0; i < r.Sources.size(); ++i) {
                double x, y;
                if (!CarriedXY(*from, r.Sources[i], *move, x, y))
                    continue;
                // An emptied landmark is written as the rows write it, one by one.
                if (!std::isfinite(x) || !std::isfinite(y))
                    return oneByOne(block);
                TCarried& c = carried[block.Slots[n][i]];
                if (!c.carried)
                    order.push_back(block.Slots[n][i]);
                c = {x, y, true};
            }
        }
        // Nothing is read from here on, so the new landmarks are made several at a time.
        const std::shared_ptr<void> latRun = lat->KeepNewCalculatedPoints(), artRun = art->KeepNewCalculatedPoints();
        for (const int slot : order)
            set(block.Targets[slot].To)->SetCalculatedXY(*block.Targets[slot].Id, carried[slot].x, carried[slot].y);
    };
    transfer(UnmovedJawsIn());                       // rows 1-10
    art->CalculatePoints(PSS, QString());            // row 11
    transfer(UnmovedJawsBack());                     // rows 12-15
    transfer(MovedUpperIn());                        // rows 16-19
    for (const TSplitRotation& r : SplitRotations()) // rows 20-21
        RotateSplit(*art, r);
    transfer(MovedJawsIn());                         // rows 22-29
    art->CalculatePoints(PSS, QString());            // row 30
    transfer(MovedJawsBack());                       // rows 31-38

    // Rows 39-48: the lateral lower jaw moved with the articulator's lower incisor.
    // The ids of rows 40 to 48, made once.
    static const QString idr = "idr", cim = "cim", laidr = "laidr", lacim = "lacim", tp1 = "tp1", tp2 = "tp2",
                         laiii = "laiii", iii = "iii", lacp = "lacp", lapop = "lapop", lamop = "lamop", ss = "ss",
                         lapg = "lapg", laopp = "laopp", n = "n", laspg = "laspg", laopa = "laopa", laiic = "laiic",
                         laopc = "laopc", pm = "pm", laid = "laid", laaii = "laaii", lacri = "lacri",
                         lasyc = "lasyc";
    const bool distal = lat->GetPointExists(idr);
    const QString &tp2Source = distal ? idr : cim, &tp1Source = distal ? laidr : lacim;
    const bool carried = CopyCarriedLowerJaw(*lat, tp2Source, tp1Source); // rows 39 and 41
    if (!carried)
        for (const auto& [target, source] : LowerJawCopies()) // row 39
            lat->AssignPoint(target, source);
    lat->AssignPoint(tp2, tp2Source); // row 40
    lat->AssignPoint(tp1, tp1Source);
    if (!carried)
        RelokMXY(lat, kLowerJawCarried, laiii, tp1, iii, tp2); // row 41
    lat->CalculateIntersection(lacp, lapop, lamop, ss, lapg);            // row 42
    lat->CalculateIntersection(laopp, lapop, lamop, n, laspg);           // row 43
    lat->CalculateVertProjection(laopa, laiic, lapop, lamop);            // row 44
    lat->CalculateVertProjection(laopc, pm, lapop, lamop);               // row 45
    lat->CalculateTrans(laid, laiii, laaii, 15.0 / 93, 40.0 / 93);       // row 46
    lat->CalculateTrans(lacri, laiii, laaii, -14.0 / 93, 41.0 / 93);     // row 47
    lat->CalculateTrans(lasyc, laiii, laaii, -15.0 / 93, 83.0 / 93);     // row 48
}
