// The shipped regimens against what the program produces: every landmark a
// tracing names is digitized by the regimen or derived by a recipe, every
// landmark a recipe reads is digitized, every tooth outline exists, and every
// condition word is one the patient document or the view switches produce.

#include "analysis/DemoPatient.h"
#include "Drawing.h"
#include "DrawingSettings.h"
#include "Point.h"
#include "PredefinedStructures.h"
#include "Regimen.h"
#include "Stage.h"
#include "ViewClasses.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using IdSet = QSet<QString>;

IdSet Ids(const char* text)
{
    IdSet out;
    for (const QString& s : QString::fromLatin1(text).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        out.insert(s);
    return out;
}

IdSet Numbered(const QString& stem, int first, int last)
{
    IdSet out;
    for (int k = first; k <= last; ++k)
        out.insert(stem + QString::number(k));
    return out;
}

// Derived landmarks of a lateral set: its own recipe, the surgery landmarks,
// the cross-view transfer of the stage and the presurgical copies of a simulation.
const char* kLateralDerived =
    "tp1 tp2 tp3 cbr1_r cbr2_r pfh1 pfh2 vgl1 vgl2 csc6 acr arp id cri syc pr crs pspr pscrs iic cim oim csm "
    "osm dsb ciml oiml csml osml dib mop mopl ispi iip iipl isp isip prp isf iib iie mip mipl msp mspl cp opp "
    "opa opc opcl nlp mxrp mxcr mxp map uip spp ssp idp smp spgp lie lip lse lsp stf stsp stip sto tsp smsp "
    "stoq mn taiii tacim taisi tacsm iodp ficp fipp finp ficp1 ficp2 ficp3 nl0 nl3 nl1 nl2 nl nl3l nl1l nl2l "
    "photo.lie photo.lip photo.lse photo.lsp photo.stf photo.stsp photo.stip photo.sto photo.colp photo.tsp "
    "photo.smsp photo.stoq photo.mn fxs fxi fps fpi fms tgo hyp bmx1 "
    // surgery landmarks
    "omds omcs omci omdi omdsl omcsl omcil omdil oscs osci osds osdi oxcs oxci oxps oxpi oxcsl oxcil oxpsl "
    "oxpil oxds oxdi oxmi oxni oxmn oxms oxns oxmil oxnil oxmnl oxmsl oxnsl mddi mcms mdms mcmi mdmi mccs mcci "
    "mdds mddil mcmsl mdmsl mcmil mdmil mccsl mccil mddsl xcii xcss xcis xcsi xciil xcssl xcisl xcsil xdii "
    "xdss xdis xdsi xdiil xdssl xdisl xdsil "
    // presurgical copies
    "psisi psasi psnl psnl1 psnl1l pspal psss pssp "
    // the stage's arches and articulator seen on the lateral view
    "mipa mipal mspa mspal mipap mipapl mspap mspapl "
    "laisi lacsm laasi larsm lamsm lasdr lasdrl lacsc lacsp lacscl lacspl laiii lacim laaii larim lamim laidr "
    "laidrl laisi2 lacsm2 laasi2 larsm2 lamsm2 laftu2 laftul2 lapm2 lapml2 lapal2 lass2 lasp2 lamx12 lamx22 "
    "lamx1l2 lamx2l2 lapr2 lacrs2 lasdr2 lasdrl2 lacsc2 lacsp2 lacscl2 lacspl2 laxci2 laxcs2 laxdi2 laxds2 "
    "laxcil2 laxcsl2 laxdil2 laxdsl2 laiii2 lacim2 laaii2 larim2 lamim2 lafgo2 lafgol2 lamla2 lamlal2 lagn2 "
    "lapgn2 lapg2 laspg2 lasm2 lasym2 lama12 lama22 lama1l2 lama2l2 laid2 lacri2 lasyc2 laidr2 laidrl2 laar "
    "laara lacds lacd lacdp larls larli lago lamlp laag lamla lagn lapgn lapg laspg lasm lasym lama1 lama2 "
    "laiip laiic lamip laoim laopa laopp lapop lamop laopc lacp laid lacri lasyc";

// The landmarks each relocated jaw of the lateral recipe carries under its prefix.
const char* kLowerJawCopied =
    "ma1 ma2 ma1l ma2l cd ara cds cdp ar rls rli go mlp ag mla cdl aral cdsl cdpl arl rlsl rlil gol mlpl agl "
    "mlal id sm spg pg pgn gn sym syc cri omci omdi omcs omds oscs osci osds osdi opa cp opc iii aii iiil aiil "
    "cib aib dib mim rim cim oim miml riml ciml oiml";
const char* kUpperJawCopied =
    "mx1 mx2 mx1l mx2l sp nl nl1 nl1l psnl psnl1 psnl1l pm nl2 pml nl2l oxmi oxni pal crs pr ss pspal pscrs "
    "pspr psss pssp opa cp opc isi asi isil asil psisi psasi csb asb dsb msm rsm csm osm msml rsml csml osml";

// What the recipes read from the digitized landmarks of each view.
const char* kLateralInputs =
    "cbr1 sa n s ba ar cd cds cdp ara rls rli go mlp ag mla gn pgn pg spg sm sym sp pm ss pal fin na iop iod "
    "isi asi iii aii csb asb cib aib msm rsm mim rim pop msml rsml miml riml popl isil asil iiil aiil arl cdl "
    "cdpl cdsl aral rlsl rlil gol mlpl agl mlal pml idr idrl sdr sdrl scap sctg scia scim scip tcsa tcsp tcip "
    "tcia fcsa fcsp fcip fcia hy mx1 mx2 mx1l mx2l ma1 ma2 ma1l ma2l ft sgs gs ns dn unt prn lnt nst sn sss ls "
    "lst sts sti lit li llt sms pgs ct pns gns sme sta voa";
const char* kPhotoLateralInputs =
    "photo.cbr1 photo.sa photo.ft photo.sgs photo.gs photo.ns photo.dn photo.unt photo.prn photo.lnt photo.nst "
    "photo.col photo.sn photo.sss photo.pls photo.ls photo.lst photo.sts photo.sti photo.lit photo.li photo.pli "
    "photo.llt photo.sms photo.pgs photo.ct photo.pns photo.gns photo.sme";
const char* kFrontalInputs = "ref1 ref2 lo lol msif asif msifl asifl miif aiif miifl aiifl spf gnf agf agfl cdf cdfl";
const char* kFrontalDerived =
    "lom m ml isif isifl iiif iiifl msifm miifm msifmp miifmp msifmpc miifmpc spfp gnfp gnfpr cdfp cdflp";
const char* kArchInputs = "ref1 ref2 LIM LCM RCM LMM RMM L3C R3C";
const char* kUpperArchInputs = "LPF RPF L6F R6F l6l r6l L6CM R6CM L6CD R6CD";
const char* kLowerArchInputs = "LPC RPC L6C R6C";
const char* kArchDerived = "rep M6F M6L M6CM M6CD MPF lal6m lal6d lar6m lar6d l6mp r6mp";
const char* kArticulatorInputs =
    "LowerMain.iii LowerMain.idr LowerMain.idrl LowerMain.cim UpperMain.isi UpperMain.sdr UpperMain.sdrl "
    "UpperMain.csm UpperSplit.csc UpperSplit.csp UpperSplit.cscl UpperSplit.cspl";

// Placed by the picture calibration, not by the walk.
const char* kPictureCorners = "re1 re2 re3 photo.re1 photo.re2 photo.re3";

// The tooth outlines the recipes place; the drawings may name no other.
const char* kToothOutlines =
    "LateralUpInc LateralLoInc LateralUpMol LateralLoMol LateralUpBic LateralLoBic "
    "FrontalUpInc FrontalUpIncLeft FrontalLoInc FrontalLoIncLeft";

IdSet Prefixed(const QString& prefix, const char* ids)
{
    IdSet out;
    for (const QString& s : Ids(ids))
        out.insert(prefix + s);
    return out;
}

IdSet LateralDerived()
{
    IdSet out = Ids(kLateralDerived) + Numbered("ctc", 1, 7) + Numbered("cfc", 1, 7) + Numbered("ppc", 1, 13) +
                Numbered("ppp", 1, 13) + Numbered("ppn", 1, 13) + Prefixed("lj_", kLowerJawCopied) +
                Prefixed("uj_", kUpperJawCopied);
    return out;
}

// A computed articulator landmark: a "c" copy inside a jaw group, or the frame.
bool IsArticulatorDerived(const QString& id)
{
    static const QRegularExpression computed(
        "^((LowerMain|UpperMain|UpperSplit)2?\\.c[A-Za-z0-9]+|Frame\\.p([0-9]|10))$");
    return computed.match(id).hasMatch();
}

// The condition words that the patient document gives: those of the demo patient's
// stages and simulations after its recomputation, then of variants that take the other
// side of each choice: both stages surgical (one with an articulator and the dental
// reference, one with neither and without the contour landmarks), the surgical
// simulation run again in the combined scenario with a Le Fort I advancement and a turn
// of the anterior segment (the maxillary cuts), then without its articulator and
// dental reference.
QStringList PatientWords()
{
    TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    QSet<QString> words;
    const auto collect = [&] {
        QStringList w;
        for (const IXMLStagePtr& s : demo.Stages()) {
            demo.patient->DetermineDrawingConditionsFromStage(s, w);
            words += QSet<QString>(w.begin(), w.end());
        }
        for (const IXMLSimulationPtr& s : demo.Simulations()) {
            demo.patient->DetermineDrawingConditionsFromSimulation(s, w);
            words += QSet<QString>(w.begin(), w.end());
        }
    };
    collect();
    for (const IXMLStagePtr& s : demo.Stages())
        s->SetChildText("Type", "PS");
    collect();
    const IXMLStagePtr first = demo.Stages().front();
    for (const char* id : {"idr", "sta", "ara", "voa"})
        first->Lateral()->Points()->DeletePoint(id);
    const IXMLSimulationPtr surgery = demo.patient->Simulations()->FindWithType("Surgical");
    surgery->SetChildText("TreatmentScenario", "Ortho+Surgical");
    surgery->ChildNode("Surgery")->SetChildText("MaxSagLeFort", "2");
    surgery->ChildNode("Surgery")->SetChildText("DisMaxRot", "2");
    demo.patient->UpdateSimulation(surgery, shipped.sc, shipped.pss);
    collect();
    surgery->RemoveChild(surgery->ChildNode("Articulator"));
    surgery->Lateral()->CalculatedPoints()->DeletePoint("idr");
    collect();
    return words.values();
}

// The shipped regimens, loaded by the program's loader with the drawing classes bound.
const TXMLRegimens& Regimens()
{
    static const std::unique_ptr<TXMLRegimens> all = [] {
        RegisterViewClasses();
        auto r = std::make_unique<TXMLRegimens>(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/"));
        r->SetBaseRegimen("Complete");
        return r;
    }();
    return *all;
}

std::vector<IXMLRegimenPtr> AllRegimens()
{
    std::vector<IXMLRegimenPtr> out;
    for (int i = 0; i < Regimens().GetSize(); ++i)
        out.push_back(Regimens().GetRegimenWithIndex(i));
    return out;
}

IXMLRegimenPtr Named(const QString& id)
{
    const int i = int(Regimens().RegimenNames.indexOf(id));
    return i < 0 ? nullptr : Regimens().GetRegimenWithIndex(i);
}

std::string Name(const IXMLRegimenPtr& r)
{
    return r->GetAttribute("Id").toStdString();
}

// The groups of a sequence in walking order.
std::vector<IXMLPointSequenceGroupPtr> Groups(const IXMLPointSequencePtr& seq)
{
    std::vector<IXMLPointSequenceGroupPtr> out;
    if (seq)
        for (auto g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
            out.push_back(g);
    return out;
}

std::vector<IXMLPointSequencePointPtr> Points(const IXMLPointSequenceGroupPtr& g)
{
    std::vector<IXMLPointSequencePointPtr> out;
    for (auto p = g->GetFirst(); p; p = g->GetNext(p))
        out.push_back(p);
    return out;
}

// The identifiers of a sequence's points in walking order.
QStringList SequenceIds(const IXMLRegimenPtr& r, const QString& sid)
{
    QStringList out;
    for (const auto& g : Groups(r->GetPointSequence(sid)))
        for (const auto& p : Points(g))
            out << p->GetIdentifier();
    return out;
}

// The drawings a regimen holds itself, in document order.
std::vector<IXMLDrawingPtr> OwnDrawings(const IXMLRegimenPtr& r)
{
    std::vector<IXMLDrawingPtr> out;
    for (auto d = r->GetFirstDrawing(); d; d = r->GetNextDrawing(d)) {
        auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(d);
        EXPECT_TRUE(drawing) << Name(r) << " " << d->NodeName().toStdString();
        if (drawing)
            out.push_back(drawing);
    }
    return out;
}

std::vector<std::shared_ptr<TXMLStructure>> Structures(const IXMLDrawingPtr& d)
{
    std::vector<std::shared_ptr<TXMLStructure>> out;
    for (auto s = d->GetFirstStructure(); s; s = d->GetNextStructure(s))
        out.push_back(std::dynamic_pointer_cast<TXMLStructure>(s));
    return out;
}

QStringList PointNames(const std::shared_ptr<TXMLStructure>& s)
{
    QStringList out;
    for (int i = 0; i < s->GetPointCount(); ++i)
        out << s->GetPointName(i);
    return out;
}

const QStringList kViews = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"};
const QStringList kSequences = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator", "photo.Lateral",
                                "photo.Frontal"};

// The landmarks a drawing may name: what the walk digitizes in the view (on
// the picture and on the photo) and what the recipes derive.
IdSet Available(const IXMLRegimenPtr& r, const QString& drawing)
{
    QString view = drawing;
    if (drawing == "LowerJaw" || drawing == "UpperJaw")
        view = "Lateral";
    IdSet out = Ids(kPictureCorners);
    for (const QString& id : SequenceIds(r, view) + SequenceIds(r, "photo." + view))
        out.insert(id);
    if (view == "Lateral")
        out += LateralDerived();
    else if (view == "Frontal")
        out += Ids(kFrontalDerived);
    else if (view == "UpperArch" || view == "LowerArch")
        out += Ids(kArchDerived);
    return out;
}

QStringList ConditionWords(const QString& expression)
{
    QStringList out;
    for (const QString& w : expression.split(QRegularExpression("[()+|]"), Qt::SkipEmptyParts))
        out << w;
    return out;
}

} // namespace

TEST(RegimenFiles, CompleteAndStandardAreShipped)
{
    ASSERT_TRUE(Named("Complete"));
    ASSERT_TRUE(Named("Standard"));
    EXPECT_EQ(Regimens().GetRegimen("Standard").get(), Named("Standard").get());
    EXPECT_EQ(Regimens().GetRegimen("NoSuchRegimen").get(), Named("Complete").get());
}

TEST(RegimenFiles, DefaultRegimenOfTheSettingsIsShipped)
{
    TXMLDocument cfg;
    cfg.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg"));
    pugi::xml_node n = cfg.Raw().select_node("//DefaultRegimen").node();
    ASSERT_TRUE(n);
    EXPECT_TRUE(Named(QString::fromUtf8(n.text().get()))) << n.text().get();
}

TEST(RegimenFiles, EveryRegimenHasEverySequence)
{
    for (const auto& r : AllRegimens())
        for (const QString& s : kSequences) {
            EXPECT_TRUE(r->GetPointSequence(s)) << Name(r) << " " << s.toStdString();
            EXPECT_FALSE(SequenceIds(r, s).isEmpty()) << Name(r) << " " << s.toStdString();
        }
}

TEST(RegimenFiles, EveryViewIsDrawnThroughTheBaseRegimen)
{
    const auto complete = Named("Complete");
    for (const auto& r : AllRegimens())
        for (const QString& d : kViews + QStringList{"LowerJaw", "UpperJaw"}) {
            auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(r->GetDrawing(d));
            ASSERT_TRUE(drawing) << Name(r) << " " << d.toStdString();
            EXPECT_GT(Structures(drawing).size(), 3u) << d.toStdString();
            EXPECT_EQ(drawing.get(), complete->GetDrawing(d).get()) << Name(r) << " " << d.toStdString();
        }
    // the default regimen has no drawings of its own
    EXPECT_FALSE(Named("Standard")->GetFirstDrawing());
}

TEST(RegimenFiles, SequencesAreWalkable)
{
    const QSet<QString> kinds = {"Group", "Tooth", "Reference", "MainReference", "GridReference"};
    const QSet<QString> attrs = {"Skip",          "Should_skip_if_not_MA_MS", "Should_skip_if_not_PS_AS",
                                 "Should_skip_if_MA_MS", "Should_skip_if_PS_AS", "HwDigitizer",
                                 "DigitizerNever"};
    for (const auto& r : AllRegimens())
        for (const QString& sid : kSequences) {
            const std::string where = Name(r) + " " + sid.toStdString();
            auto seq = r->GetPointSequence(sid);
            ASSERT_TRUE(seq) << where;
            QSet<QString> groupIds, seen;
            IdSet derived = sid == "Lateral" ? LateralDerived() : IdSet();
            for (const auto& g : Groups(seq)) {
                const QString kind = g->NodeName();
                const QString gid = g->GetAttribute("Id");
                const std::string at = where + " " + gid.toStdString();
                EXPECT_TRUE(kinds.contains(kind)) << at;
                EXPECT_FALSE(gid.isEmpty()) << at;
                EXPECT_FALSE(groupIds.contains(gid)) << at;
                EXPECT_EQ(seq->GetGroup(gid).get(), g.get()) << at;
                if (g->HasAttribute("Attr")) {
                    EXPECT_TRUE(attrs.contains(g->GetAttribute("Attr"))) << at;
                }
                // a condition names an earlier group of the same sequence
                if (g->HasAttribute("Condition")) {
                    EXPECT_TRUE(groupIds.contains(g->GetAttribute("Condition"))) << at;
                }
                groupIds.insert(gid);
                const auto points = Points(g);
                if (kind == "Tooth" || kind == "MainReference" || kind == "GridReference" || kind == "Reference") {
                    EXPECT_EQ(points.size(), 2u) << at;
                } else {
                    EXPECT_FALSE(points.empty()) << at;
                }
                for (const auto& p : points) {
                    const QString id = p->GetIdentifier();
                    const std::string pat = at + " " + id.toStdString();
                    EXPECT_FALSE(p->GetName().isEmpty()) << pat;
                    EXPECT_FALSE(seen.contains(id)) << pat;
                    EXPECT_EQ(id.startsWith("photo."), sid.startsWith("photo.")) << pat;
                    EXPECT_FALSE(derived.contains(id)) << pat;
                    // a prediction starts from a landmark entered before
                    const QString pred = p->GetAttribute("Prediction");
                    if (!pred.isEmpty()) {
                        static const QRegularExpression form("^([A-Za-z0-9_.]+)(\\((-?[0-9]+),(-?[0-9]+)\\))?$");
                        const auto m = form.match(pred);
                        EXPECT_TRUE(m.hasMatch()) << pat << " " << pred.toStdString();
                        EXPECT_TRUE(seen.contains(m.captured(1))) << pat << " " << pred.toStdString();
                    }
                    for (const char* a : {"ReferenceGuidePoint", "ReferenceDestinationPoint"})
                        if (p->HasAttribute(a)) {
                            EXPECT_TRUE(seen.contains(p->GetAttribute(a))) << pat << " " << a;
                        }
                    seen.insert(id);
                }
            }
        }
}

TEST(RegimenFiles, WalksStartWithTheirReferenceFrame)
{
    struct Case {
        const char* sequence;
        const char* kind;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"Lateral", "MainReference", "cbr1", "sa"},
        {"photo.Lateral", "MainReference", "photo.cbr1", "photo.sa"},
        {"Frontal", "MainReference", "ref1", "ref2"},
        {"photo.Frontal", "MainReference", "photo.ref1", "photo.ref2"},
        {"UpperArch", "GridReference", "ref1", "ref2"},
        {"LowerArch", "GridReference", "ref1", "ref2"},
        {"Articulator", "MainReference", "ref1", "ref2"},
    };
    for (const auto& r : AllRegimens())
        for (const Case& c : cases) {
            auto g = r->GetPointSequence(c.sequence)->GetFirstGroup();
            ASSERT_TRUE(g);
            EXPECT_EQ(g->NodeName(), c.kind) << c.sequence;
            EXPECT_EQ(g->GetFirst()->GetIdentifier(), c.first) << c.sequence;
            EXPECT_EQ(g->GetLast()->GetIdentifier(), c.last) << c.sequence;
        }
}

TEST(RegimenFiles, TheBaseRegimenDigitizesEverythingTheRecipesRead)
{
    const auto r = Named("Complete");
    struct Case {
        const char* sequence;
        IdSet needed;
    };
    const Case cases[] = {
        {"Lateral", Ids(kLateralInputs)},
        {"photo.Lateral", Ids(kPhotoLateralInputs)},
        {"Frontal", Ids(kFrontalInputs)},
        {"UpperArch", Ids(kArchInputs) + Ids(kUpperArchInputs)},
        {"LowerArch", Ids(kArchInputs) + Ids(kLowerArchInputs)},
        {"Articulator", Ids(kArticulatorInputs)},
    };
    for (const Case& c : cases) {
        IdSet needed = c.needed;
        // each tooth of an arch model by its mesial and distal contact point
        if (QString(c.sequence).endsWith("Arch")) {
            for (const char* side : {"l", "r"})
                for (int k = 1; k <= 6; ++k)
                    for (const char* md : {"m", "d"})
                        needed.insert(QString("%1%2%3").arg(side).arg(k).arg(md));
        }
        const QStringList walked = SequenceIds(r, c.sequence);
        const IdSet have(walked.begin(), walked.end());
        for (const QString& id : needed)
            EXPECT_TRUE(have.contains(id)) << c.sequence << " lacks " << id.toStdString();
    }
    // the articulator digitizes the planned copies of its input groups too
    const QStringList art = SequenceIds(r, "Articulator");
    for (const QString& id : Ids(kArticulatorInputs)) {
        QString planned = id;
        planned.replace(".", "2.");
        EXPECT_TRUE(art.contains(planned)) << planned.toStdString();
    }
}

TEST(RegimenFiles, TheDefaultRegimenWalksASubsetOfTheBase)
{
    for (const QString& sid : kSequences) {
        const QStringList base = SequenceIds(Named("Complete"), sid);
        for (const QString& id : SequenceIds(Named("Standard"), sid))
            EXPECT_TRUE(base.contains(id)) << sid.toStdString() << " " << id.toStdString();
    }
}

TEST(RegimenFiles, DrawingsNameOnlyLandmarksTheProgramProduces)
{
    for (const auto& r : AllRegimens())
        for (const auto& d : OwnDrawings(r)) {
            const QString did = d->GetAttribute("Id");
            const IdSet available = Available(r, did);
            for (const auto& s : Structures(d))
                for (const QString& id : PointNames(s)) {
                    const bool ok = available.contains(id) || (did == "Articulator" && IsArticulatorDerived(id));
                    EXPECT_TRUE(ok) << Name(r) << " " << did.toStdString() << " "
                                    << s->GetAttribute("Id").toStdString() << ": " << id.toStdString();
                }
        }
}

TEST(RegimenFiles, StructuresAreWellFormedAndTeethNameShippedOutlines)
{
    TXMLDocument pssDoc;
    TXMLPredefinedStructures::RegisterRoot(pssDoc);
    pssDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/PredefinedStructures.xml"));
    auto pss = pssDoc.Root<IXMLPredefinedStructures>();
    ASSERT_TRUE(pss);
    const IdSet kinds = Ids("ReferenceLine Line GuideLine Curve Tooth Point SurgicalCut Text Arch Hatch");
    const IdSet recipeOutlines = Ids(kToothOutlines);
    const std::map<QString, int> exact = {{"ReferenceLine", 2}, {"GuideLine", 3}, {"Tooth", 2},
                                          {"SurgicalCut", 4},  {"Arch", 4},      {"Hatch", 2},
                                          {"Point", 1},        {"Text", 0}};
    for (const auto& r : AllRegimens())
        for (const auto& d : OwnDrawings(r)) {
            QSet<QString> ids;
            for (const auto& s : Structures(d)) {
                const std::string at = d->GetAttribute("Id").toStdString() + " " + s->GetAttribute("Id").toStdString();
                EXPECT_TRUE(kinds.contains(s->GetName())) << at;
                EXPECT_FALSE(s->GetAttribute("Id").isEmpty()) << at;
                EXPECT_FALSE(ids.contains(s->GetAttribute("Id"))) << at;
                ids.insert(s->GetAttribute("Id"));
                auto e = exact.find(s->GetName());
                if (e != exact.end()) {
                    EXPECT_EQ(s->GetPointCount(), e->second) << at;
                } else {
                    EXPECT_GE(s->GetPointCount(), 2) << at;
                }
                if (s->GetName() == "Tooth") {
                    auto outline = pss->GetStructure(s->GetStyle());
                    EXPECT_TRUE(outline) << at << " " << s->GetStyle().toStdString();
                    EXPECT_TRUE(recipeOutlines.contains(s->GetStyle())) << at;
                    if (outline) {
                        EXPECT_TRUE(outline->GetReferencePoint(0)) << at;
                    }
                }
                if (s->GetName() == "Hatch") {
                    EXPECT_NO_THROW(s->GetWeight()) << at;
                }
            }
        }
}

TEST(RegimenFiles, EveryConditionWordIsOneTheProgramProduces)
{
    TDrawingSettings all;
    for (bool* b : {&all.ShowIds, &all.ShowGuideLines, &all.ShowSymmetryLines, &all.Show1, &all.Show2,
                    &all.ShowCurveDefinitionLines, &all.ShowXrayContourShadow, &all.ShowPhotoContour,
                    &all.ShowPhotoContourShadow, &all.ShowSurgicalCutlines, &all.ShowNonArticCorrectedTracing})
        *b = true;
    QStringList words = PatientWords();
    all.AddConditions(words);
    all.ShowOffsetCranialRef = true;
    all.AddConditions(words);
    for (const auto& r : AllRegimens())
        for (const auto& d : OwnDrawings(r))
            for (const auto& s : Structures(d))
                for (const QString& w : ConditionWords(s->GetAttribute("Condition")))
                    EXPECT_TRUE(ConditionListHas(words, w))
                        << d->GetAttribute("Id").toStdString() << " " << s->GetAttribute("Id").toStdString() << ": '"
                        << w.toStdString() << "'";
}

TEST(RegimenFiles, EveryReferenceGroupHasTheStructureThatHidesWhileItIsRefixed)
{
    const QSet<QString> referenceKinds = {"Reference", "MainReference", "GridReference"};
    for (const auto& r : AllRegimens())
        for (const QString& view : kViews) {
            auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(r->GetDrawing(view));
            ASSERT_TRUE(drawing);
            QSet<QString> ids;
            for (const auto& s : Structures(drawing))
                ids.insert(s->GetAttribute("Id"));
            for (const auto& g : Groups(r->GetPointSequence(view)))
                if (referenceKinds.contains(g->NodeName())) {
                    EXPECT_TRUE(ids.contains(g->GetAttribute("Id")))
                        << Name(r) << " " << view.toStdString() << " " << g->GetAttribute("Id").toStdString();
                }
        }
}

// What the clinician sees of a walk: every landmark a sequence enters is marked by a
// "Point" structure of its view's drawing, whose symbol is the cross.
TEST(RegimenFiles, EveryEnteredLandmarkIsMarkedInItsView)
{
    for (const auto& r : AllRegimens())
        for (const QString& view : kViews) {
            const auto drawing = std::dynamic_pointer_cast<IXMLDrawing>(r->GetDrawing(view));
            ASSERT_TRUE(drawing) << view.toStdString();
            IdSet marked;
            for (const auto& s : Structures(drawing))
                if (s->GetName() == "Point" && s->HasAttribute("DrawingStyle") && s->DrawingStyle().isEmpty())
                    for (const QString& id : PointNames(s))
                        marked.insert(id);
            for (const QString& sid : {view, "photo." + view})
                for (const QString& id : SequenceIds(r, sid))
                    EXPECT_TRUE(marked.contains(id)) << Name(r) << " " << sid.toStdString() << ": " << id.toStdString();
        }
}
