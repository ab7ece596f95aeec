// The shipped variable definition set: it loads with the program's loader, holds every
// variable the printed sheets and the patient search read, and every definition has a
// usable norm text and operands that the evaluation can resolve in one pass.
#include "VariableDefinition.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>

namespace {

const QString kSystem = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/");
const QStringList kViews = {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"};
const QStringList kSexes = {"Male", "Female"};

struct Shipped {
    TXMLVariableDefsSets sets{kSystem};
    IXMLVariableDefsSetPtr set = sets.GetVariableDefsSet("Standard");
    IXMLVariableDefsPtr View(const QString& view) const { return set ? set->GetVariableDefs(view) : nullptr; }
    // Every definition of a view in document order.
    std::vector<IXMLVariableDefPtr> Defs(const QString& view) const
    {
        std::vector<IXMLVariableDefPtr> all;
        if (auto defs = View(view))
            for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
                for (auto d = g->GetFirst(); d; d = g->GetNext(d))
                    all.push_back(d);
        return all;
    }
};

QString SettingText(const char* path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(QFile::encodeName(kSystem + "Kalvo.cfg").constData()));
    return QString::fromUtf8(doc.select_node(path).node().child_value());
}

} // namespace

TEST(ShippedVariables, TheDefaultSetLoadsWithAllFiveViews)
{
    Shipped s;
    EXPECT_EQ(s.sets.GetSize(), 1);
    ASSERT_TRUE(s.set);
    EXPECT_EQ(SettingText("//Variable/CephalometricAnalysis"), "Standard");
    for (const QString& view : kViews)
        EXPECT_FALSE(s.Defs(view).empty()) << view.toStdString();
}

TEST(ShippedVariables, EveryIdTheSheetsAndTheSearchReadExists)
{
    Shipped s;
    const QStringList arch = {"r6", "r5", "r4", "r3", "r2", "r1", "l1", "l2", "l3", "l4", "l5", "l6",
                              "Depth 1-4", "SpaceR", "SpaceL", "Pred SpaceR", "Pred SpaceL"};
    const std::pair<QString, QStringList> asked[] = {
        {"Lateral",
         {"tu-ad1", "n-s-ar", "ML/RLar", "n-s-ba", "ML/MBLar", "NSL/OPT", "MandRotYear", "ns-sn-pgs", "s-n-ss",
          "pr-n-ss", "nst-sn-ls", "s-n-pg", "ILs/NL", "ls-NCL", "ss-n-pg", "ILi/ML", "li-NCL", "ss-n-sm", "CL/ML",
          "Taper", "MML/OLf", "NSL/OLf", "Overjet", "MMBL/OLf", "iii-MML", "Overbite", "NL/ML", "ILs/ILi", "iii-OLf",
          "NSL/NL", "OLs/NL", "isi-sts", "NSL/ML", "OLi/ML", "Diff ss-n-pg", "Diff NL/ML", "Diff NSL/MXR",
          "Diff NSL/MAR", "Diff NSL/ML"}},
        {"Frontal", {"spf-SAL", "gnf-SAL", "spf-gnf/SAL", "msifm-SAL", "msifm-MMLf", "miifm-SAL", "miifm-MMLf"}},
        {"UpperArch", arch + QStringList{"Width r4-l4", "Width r6-l6"}},
        {"LowerArch", arch + QStringList{"Width l4-r4", "Width l6-r6", "LoAntDepthDiscr", "LoAntWidthDiscr",
                                         "LoPostWidthDiscr", "BoltonAnt", "LowerAntDiscr", "BoltonTotal",
                                         "LowerTotalDiscr"}},
    };
    for (const auto& [view, ids] : asked) {
        auto defs = s.View(view);
        ASSERT_TRUE(defs) << view.toStdString();
        for (const QString& id : ids)
            EXPECT_TRUE(defs->GetVariableDef(id)) << view.toStdString() << ": " << id.toStdString();
    }
}

TEST(ShippedVariables, EveryNormTextIsReadableForBothSexesAndAllAges)
{
    Shipped s;
    const double ages[] = {5, 7, 7.5, 10, 15.9, 16, 16.5};
    for (const QString& view : kViews)
        for (const auto& def : s.Defs(view)) {
            const std::string what = view.toStdString() + ": " + def->GetIdentifier().toStdString();
            for (const QString& sex : kSexes) {
                const QString text = def->ChildText("Mean" + sex + "7_16");
                EXPECT_EQ(text.split(' ').size(), 10) << what;
                EXPECT_FALSE(text.contains("  ")) << what;
                for (double age : ages)
                    EXPECT_NO_THROW(def->Mean(sex, age, false)) << what << " " << age;
                EXPECT_NO_THROW(def->Mean(sex, 30, true)) << what;
                EXPECT_NO_THROW(def->Deviation(sex, def->Mean(sex, 10, false), 0)) << what;
                // A definition has a norm for both sexes or for neither.
                EXPECT_EQ(def->Mean("Male", 30, true) == 9999, def->Mean("Female", 30, true) == 9999) << what;
                EXPECT_EQ(def->Deviation(sex, 0, 1) == 9999, def->Mean(sex, 30, true) == 9999) << what;
            }
        }
}

TEST(ShippedVariables, OperandsResolveInOneEvaluationPass)
{
    Shipped s;
    const QSet<QString> methods = {"angle", "length", "proplength", "signedlength", "archlength", "refcoordx",
                                   "refcoordy", "refcoordz", "diff", "sum", "div", "linear"};
    QSet<QString> earlierViews;
    for (const QString& view : kViews) {
        QSet<QString> defined;
        for (const auto& def : s.Defs(view)) {
            const QString id = def->GetIdentifier();
            const std::string what = view.toStdString() + ": " + id.toStdString();
            EXPECT_FALSE(defined.contains(id)) << what << " defined twice";
            auto calc = def->GetCalculation();
            ASSERT_TRUE(calc) << what;
            EXPECT_TRUE(methods.contains(calc->GetMethod())) << what;
            EXPECT_LE(calc->GetPointCount(), 4) << what;
            EXPECT_LE(calc->GetVariableCount(), 4) << what;
            EXPECT_LE(calc->GetConstantCount(), 5) << what;
            EXPECT_NE(calc->GetPointCount() > 0, calc->GetVariableCount() > 0) << what;
            // A variable operand must be evaluated before this one right after a full
            // recomputation: earlier in the same view, an earlier view, or the reference
            // stage's value of an earlier definition (stage 1 is its own reference).
            for (int i = 0; i < calc->GetVariableCount(); ++i) {
                const QString operand = calc->GetVariable(i);
                const int dot = operand.indexOf('.');
                const QString prefix = dot < 0 ? QString() : operand.left(dot);
                const QString name = dot < 0 ? operand : operand.mid(dot + 1);
                if (prefix.isEmpty() || prefix == "ref")
                    EXPECT_TRUE(defined.contains(name)) << what << " reads " << operand.toStdString();
                else
                    EXPECT_TRUE(earlierViews.contains(prefix) && s.View(prefix)->GetVariableDef(name))
                        << what << " reads " << operand.toStdString();
            }
            // The partner of the interpretation letter has its deviation before this one.
            const QString reference = def->Reference();
            if (!reference.isEmpty()) {
                EXPECT_TRUE(reference.startsWith('+') || reference.startsWith('-')) << what;
                EXPECT_TRUE(defined.contains(reference.mid(1))) << what << " refers to " << reference.toStdString();
            }
            defined.insert(id);
        }
        earlierViews.insert(view);
    }
}

namespace {

// Landmarks the recipes derive, by view (the arch form points come from the stage's
// recomputation of its arch models).
const char* kDerived[][2] = {
    {"Lateral",
     "tp1 tp2 cbr1_r cbr2_r pfh1 pfh2 vgl1 vgl2 csc6 ctc1 ctc2 ctc3 ctc4 ctc5 ctc6 ctc7 cfc1 cfc2 cfc3 cfc4 cfc5 "
     "cfc6 cfc7 acr arp id cri syc pr crs pspr pscrs iic cim oim csm osm dsb ciml oiml csml osml dib mop mopl ispi "
     "iip iipl isp isip prp isf iib iie mip mipl msp mspl cp opp opa opc opcl nlp mxrp mxcr mxp map uip spp ssp "
     "idp smp spgp lie lip lse lsp stf stsp stip sto tsp smsp stoq mn taiii tacim taisi tacsm iodp ficp fipp finp "
     "ficp1 ficp2 ficp3 nl0 nl3 nl1 nl2 nl nl3l nl1l nl2l fxs fxi fps fpi fms tgo hyp"},
    {"Frontal", "lom m ml isif isifl iiif iiifl msifm miifm msifmp miifmp msifmpc miifmpc spfp gnfp gnfpr cdfp cdflp"},
    {"UpperArch", "rep M6F M6L M6CM M6CD MPF LIM LCM RCM LMM RMM"},
    {"LowerArch", "rep LIM LCM RCM LMM RMM"},
    {"Articulator", "LowerMain.ciii LowerMain.caii UpperMain.cisi UpperMain.casi LowerMain2.ciii UpperMain2.cisi"},
};

// Every landmark a view's point sequences in the shipped base regimen let the user enter,
// photo landmarks with their "photo." prefix.
QSet<QString> Digitized(const QString& view)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(QFile::encodeName(kSystem + "RegimenComplete.xml").constData()));
    QSet<QString> ids;
    for (const QString& seq : {view, "photo." + view}) {
        const QString path = QString("//PointSequence[@Id='%1']//Point").arg(seq);
        for (const auto& x : doc.select_nodes(path.toUtf8().constData()))
            ids.insert(QString::fromUtf8(x.node().child_value()).trimmed());
    }
    return ids;
}

} // namespace

TEST(ShippedVariables, LandmarkOperandsAreDigitizedOrDerived)
{
    Shipped s;
    std::map<QString, QSet<QString>> known;
    for (const auto& [view, derived] : kDerived) {
        known[view] = Digitized(view);
        for (const QString& id : QString::fromLatin1(derived).split(' '))
            known[view].insert(id);
    }
    for (const QString& view : kViews)
        for (const auto& def : s.Defs(view)) {
            auto calc = def->GetCalculation();
            for (int i = 0; i < calc->GetPointCount(); ++i) {
                QString operand = calc->GetPoint(i);
                QString in = view;
                const int dot = operand.indexOf('.');
                if (dot > 0 && kViews.contains(operand.left(dot))) {
                    in = operand.left(dot);
                    operand = operand.mid(dot + 1);
                }
                EXPECT_TRUE(known[in].contains(operand))
                    << view.toStdString() << ": " << def->GetIdentifier().toStdString() << " reads "
                    << calc->GetPoint(i).toStdString();
            }
        }
}

TEST(ShippedVariables, SellaInAnIdIsTheLandmarkTheRegimenNamesSella)
{
    // The literature writes sella "S" ("s-n", "n-s-ar"); the regimen digitizes it as its own
    // landmark, beside the synchondrosis. Reading the wrong one moves every S-N angle.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(QFile::encodeName(kSystem + "RegimenComplete.xml").constData()));
    const auto sella = doc.select_node("//PointSequence[@Id='Lateral']//Point[@Name='Sella']");
    ASSERT_TRUE(sella);
    const QString id = QString::fromUtf8(sella.node().child_value()).trimmed();
    Shipped s;
    const QRegularExpression namesSella("(^|-)s(-|$)");
    int checked = 0;
    for (const auto& def : s.Defs("Lateral")) {
        if (!namesSella.match(def->GetIdentifier()).hasMatch())
            continue;
        QStringList points;
        for (int i = 0; i < def->GetCalculation()->GetPointCount(); ++i)
            points << def->GetCalculation()->GetPoint(i);
        EXPECT_TRUE(points.contains(id)) << def->GetIdentifier().toStdString() << " reads " << points.join(' ').toStdString();
        EXPECT_FALSE(points.contains("s") && id != "s") << def->GetIdentifier().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 6);
}
