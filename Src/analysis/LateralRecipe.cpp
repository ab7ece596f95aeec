#include "LateralRecipe.h"

#include "RecipeSteps.h"
#include "SoftTissue.h"

#include <QStringList>
#include <vector>

namespace {

using enum TRecipeOp;

// 1. Reference construction points.
const TRecipeStep kReference[] = {
    {"tp1", Projection, "sa re1 re2"},
    {"tp2", Assign, "sa"},
    {"tp2", Grow, "tp1", 6000},
    {"cbr1_r", InverseProjection2, "cbr1 sa", -500},
    {"cbr2_r", InverseProjection2, "sa cbr1", 500},
    {"cbr1_r", Grow, "cbr2_r", -500},
    {"cbr2_r", Grow, "cbr1_r", -500},
    {"pfh1", PropMean, "sa mlp", 0.48},
    {"pfh2", PropMean, "sa mlp", 0.85},
    {"vgl1", InverseProjection2, "tp2 sa", 10000},
    {"vgl2", InverseProjection2, "tp2 sa", -10000},
};

// 2. Contour construction points.
const TRecipeStep kContours[] = {
    {"csc6", Projection, "scim scia scip"},
    {"ctc1", Projection, "tcsa tcia tcip"},
    {"ctc2", Mean, "ctc1 tcsa"},
    {"ctc3", InverseProjection2, "ctc2 ctc1", 300},
    {"ctc4", InverseProjection2, "ctc2 ctc1", -1500},
    {"ctc5", Projection, "tcsp tcia tcip"},
    {"ctc6", Mean, "tcia ctc5"},
    {"ctc7", InverseProjection2, "ctc6 tcia", 1500},
    {"cfc1", Projection, "fcsa fcia fcip"},
    {"cfc2", Mean, "cfc1 fcsa"},
    {"cfc3", InverseProjection2, "cfc2 cfc1", 300},
    {"cfc4", InverseProjection2, "cfc2 cfc1", -1500},
    {"cfc5", Projection, "fcsp fcia fcip"},
    {"cfc6", Mean, "fcia cfc5"},
    {"cfc7", InverseProjection2, "cfc6 fcia", 1500},
};

// 3. Axis points: acr-sa is the vertical reference of many later projections.
const TRecipeStep kAxes[] = {
    {"acr", Projection, "sa n spg"},
    {"arp", Projection, "ar n sa"},
};

// 4. Proportion points along the incisor axes (L1 across, L2 along).
const TRecipeStep kIncisorProportions[] = {
    {"id", Trans, "iii aii", 15.0 / 93, 40.0 / 93},
    {"cri", Trans, "iii aii", -14.0 / 93, 41.0 / 93},
    {"syc", Trans, "iii aii", -15.0 / 93, 83.0 / 93},
    {"pr", Trans, "isi asi", -31.0 / 190, 9.0 / 19},
    {"crs", Trans, "isi asi", 31.0 / 190, 9.0 / 19},
    {"pspr", Trans, "psisi psasi", -31.0 / 190, 9.0 / 19},
    {"pscrs", Trans, "psisi psasi", 31.0 / 190, 9.0 / 19},
};

// 5. Points of the predefined tooth outlines (Coord, origin, reference point, style).
const TRecipeStep kToothPoints[] = {
    {"iic", ToothCoord, "iic isi asi LateralUpInc"},
    {"cim", ToothCoord, "cim mim rim LateralLoMol"},
    {"oim", ToothCoord, "oim mim rim LateralLoMol"},
    {"csm", ToothCoord, "csm msm rsm LateralUpMol"},
    {"osm", ToothCoord, "osm msm rsm LateralUpMol"},
    {"dsb", ToothCoord, "dsb csb asb LateralUpBic"},
    {"ciml", ToothCoord, "cim miml riml LateralLoMol"},
    {"oiml", ToothCoord, "oim miml riml LateralLoMol"},
    {"csml", ToothCoord, "csm msml rsml LateralUpMol"},
    {"osml", ToothCoord, "osm msml rsml LateralUpMol"},
    {"dib", ToothCoord, "dib cib aib LateralLoBic"},
    {"mop", Assign, "cim"},
    {"mopl", Assign, "ciml"},
};

// The front of the lower incisor outline, from its edge down the labial face.
const std::vector<int> kLowerIncisorFront = {23, 22, 21, 20, 19, 0, 1, 2, 3, 4, 5};

// 6. Projections onto the occlusal and cranial references. The left molars are
// projected onto the right occlusal line; only iipl and opcl use the left one.
const TRecipeStep kReferenceProjections[] = {
    {"iip", Projection, "iii pop mop"},
    {"iipl", Projection, "iii popl mopl"},
    {"isp", Projection, "isi pop mop"},
    {"isip", Projection, "isi acr sa"},
    {"prp", Projection, "pr acr sa"},
    {"isf", Projection, "isi ss pg"},
    {"iib", Projection, "iii isi csm"},
    {"iie", Projection, "iii ss pg"},
    {"mip", Projection, "mim pop mop"},
    {"mipl", Projection, "miml pop mop"},
    {"msp", Projection, "msm pop mop"},
    {"mspl", Projection, "msml pop mop"},
    {"cp", Intersection, "pop mop ss pg"},
    {"opp", Intersection, "pop mop n spg"},
    {"opa", VertProjection, "iic pop mop"},
    {"opc", VertProjection, "pm pop mop"},
    {"opcl", VertProjection, "pml popl mopl"},
    {"nlp", Intersection, "pm sp n spg"},
    {"mxrp", Intersection, "mx1 mx2 n spg"},
    {"mxcr", Mean, "sp sa"},
    {"mxp", Projection, "mx1 n sa"},
    {"map", Projection, "ma1 n sa"},
    {"uip", Projection, "isi n sa"},
    {"spp", Projection, "sp acr sa"},
    {"ssp", Projection, "ss acr sa"},
    {"idp", Projection, "id acr sa"},
    {"smp", Projection, "sm acr sa"},
    {"spgp", Projection, "spg acr sa"},
};

// 7. Soft tissue of the X-ray.
const TRecipeStep kSoftTissue[] = {
    {"lie", Projection, "li lnt ct"},
    {"lip", Projection, "li n sa"},
    {"lse", Projection, "ls lnt ct"},
    {"lsp", Projection, "ls acr sa"},
    {"stf", Projection, "sts ss pg"},
    {"stsp", Projection, "sts acr sa"},
    {"stip", Projection, "sti sts stsp"},
    {"sto", PropMean, "sts stip", 0.25},
    {"tsp", Projection, "sss acr sa"},
    {"smsp", Projection, "sms acr sa"},
    {"stoq", Projection, "sto ls pgs"},
    {"mn", Mean, "ns prn"},
};

// 8. Tooth and jaw axes and the incisive canal; the palatal ladder follows.
const TRecipeStep kAxesAndCanal[] = {
    {"taiii", Projection, "iii go pgn"},
    {"tacim", Projection, "cim go pgn"},
    {"taisi", Projection, "isi sp pm"},
    {"tacsm", Projection, "csm sp pm"},
    {"iodp", Projection, "iod s iop"},
    {"ficp", Projection, "fin sp pm"},
    {"fipp", InverseProjection2, "ficp sp", -1500},
    {"finp", InverseProjection2, "ficp sp", 500},
    {"ficp1", Assign, "ficp"},
    {"ficp1", Grow, "pm", 150},
    {"ficp2", Assign, "ficp"},
    {"ficp3", Assign, "ficp1"},
    // One move for both: 1.5 mm along ficp2 -> finp.
    {"ficp2 ficp3", Grow, "finp", -150},
};

// 9. LeFort I line, one half ("%m" the upper molar point, "%p" the palatal point,
// "%s" the suffix of the half's results).
const TRecipeStep kLeFortHalf[] = {
    {"nl0", Assign, "%m"},
    {"nl0", GrowMolarSpan, "iic %m"},
    {"nl3%s", InverseProjection1, "nl0 %m", 1000},
    {"nl1%s", Intersection, "nl0 nl3%s sp %p"},
    {"nl2%s", Assign, "nl1%s"},
};

// 10. The soft tissue construction on the photo, against the X-ray's references.
const TRecipeStep kPhoto[] = {
    {"photo.lie", Projection, "photo.li photo.lnt photo.ct"},
    {"photo.lip", Projection, "photo.li n sa"},
    {"photo.lse", Projection, "photo.ls photo.lnt photo.ct"},
    {"photo.lsp", Projection, "photo.ls acr sa"},
    {"photo.stf", Projection, "photo.sts ss pg"},
    {"photo.stsp", Projection, "photo.sts acr sa"},
    {"photo.stip", Projection, "photo.sti photo.sts photo.stsp"},
    {"photo.sto", PropMean, "photo.sts photo.stip", 0.25},
    {"photo.colp", Projection, "photo.col acr sa"},
    {"photo.tsp", Projection, "photo.sss acr sa"},
    {"photo.smsp", Projection, "photo.sms acr sa"},
    {"photo.stoq", Projection, "photo.sto photo.ls photo.pgs"},
    {"photo.mn", Mean, "photo.ns photo.prn"},
};

// 11. Facial heights, the gonial and the hyoid points.
const TRecipeStep kHeights[] = {
    {"fxs", HoriProjection, "rsm sa spg"},
    {"fxi", HoriProjection, "rim sa spg"},
    {"fps", HoriProjection, "asi n spg"},
    {"fpi", HoriProjection, "aii n spg"},
    {"fms", PropMean, "n ss", 0.75},
    {"tgo", Intersection, "ar rli mlp gn"},
    {"hyp", Projection, "hy gn mlp"},
};

// 12. The landmarks of each jaw carried into the cranial frame sa-cbr1.
const char* const kLowerJaw =
    "ma1 ma2 ma1l ma2l cd ara cds cdp ar rls rli go mlp ag mla cdl aral cdsl cdpl arl rlsl rlil gol mlpl agl "
    "mlal id sm spg pg pgn gn sym syc cri omci omdi omcs omds oscs osci osds osdi opa cp opc iii aii iiil aiil "
    "cib aib dib mim rim cim oim miml riml ciml oiml";
const char* const kUpperJaw =
    "mx1 mx2 mx1l mx2l sp nl nl1 nl1l psnl psnl1 psnl1l pm nl2 pml nl2l oxmi oxni pal crs pr ss pspal pscrs "
    "pspr psss pssp opa cp opc isi asi isil asil psisi psasi csb asb dsb msm rsm csm osm msml rsml csml osml";

void RelocateJaw(IXMLPointData& set, const char* prefix, const char* ids, const char* base1, const char* base2)
{
    set.AssignRelok(PrefixedIds(prefix, ids), LiteralIds(ids), LiteralId("sa"), LiteralId("cbr1"), LiteralId(base1),
                    LiteralId(base2));
}

bool AllPresent(const IXMLPointData& set, std::initializer_list<const char*> ids)
{
    for (const char* id : ids)
        if (!set.GetPointExists(LiteralId(id)))
            return false;
    return true;
}

// The ids of the palatal ladder's rungs 1 to 13 (index 0 is the rung before the first).
struct TLadderIds {
    QString ppc[14], ppp[14], ppn[14];
    TLadderIds()
    {
        ppc[0] = QStringLiteral("ficp");
        for (int k = 1; k <= 13; ++k) {
            const QString ks = QString::number(k);
            ppc[k] = QStringLiteral("ppc") + ks;
            ppp[k] = QStringLiteral("ppp") + ks;
            ppn[k] = QStringLiteral("ppn") + ks;
        }
    }
};

} // namespace

void CalculateLateralPoints(IXMLPointData& set, const IXMLPredefinedStructuresPtr& PSS, const QString& StageType)
{
    RunSteps(set, kReference);
    RunSteps(set, kContours);
    RunSteps(set, kAxes);
    RunSteps(set, kIncisorProportions);
    RunSteps(set, kToothPoints, PSS);
    set.CalculateToothIntersection(QStringLiteral("ispi"), QStringLiteral("iii"), QStringLiteral("aii"),
                                   QStringLiteral("isi"), QStringLiteral("csm"), QStringLiteral("LateralLoInc"),
                                   PSS, kLowerIncisorFront);
    RunSteps(set, kReferenceProjections);
    RunSteps(set, kSoftTissue);
    RunSteps(set, kAxesAndCanal);

    // The palatal ladder: 13 rungs 3 mm apart toward pm, each with a point on
    // either side of the palatal line (the first one a little further out).
    static const TLadderIds ladder;
    const QString &pm = LiteralId("pm"), &sp = LiteralId("sp");
    for (int k = 1; k <= 13; ++k) {
        const QString& ppc = ladder.ppc[k];
        set.AssignPoint(ppc, ladder.ppc[k - 1]);
        set.Grow({ppc}, pm, -300);
        set.CalculateInverseProjection2(ladder.ppp[k], ppc, sp, k == 1 ? -1200 : -1000);
        set.CalculateInverseProjection2(ladder.ppn[k], ppc, sp, 500);
    }

    // A stage before or after surgery keeps the cut line it was planned with.
    if (!ParentIs(set, "Simulation") && StageType != QLatin1String("PS") && StageType != QLatin1String("AS")) {
        if (AllPresent(set, {"osm", "sp", "pm", "iic"})) {
            RunSteps(set, kLeFortHalf, nullptr, {{"%m", QStringLiteral("osm")}, {"%p", QStringLiteral("pm")},
                                                 {"%s", QString()}});
            set.AssignPoint(QStringLiteral("nl"), QStringLiteral("sp"));
        }
        if (AllPresent(set, {"osml", "sp", "pml", "iic"}))
            RunSteps(set, kLeFortHalf, nullptr, {{"%m", QStringLiteral("osml")}, {"%p", QStringLiteral("pml")},
                                                 {"%s", QStringLiteral("l")}});
    }

    RunSteps(set, kPhoto);
    // A simulation's soft-tissue step places its own, with the user's lip adjustments.
    if (!ParentIs(set, "Simulation"))
        CalculateStagePhotoSl(set);
    RunSteps(set, kHeights);
    RelocateJaw(set, "lj_", kLowerJaw, "ma1", "ma2");
    RelocateJaw(set, "uj_", kUpperJaw, "mx1", "mx2");
}
