#include "FakeAnalysis.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Patient.h"
#include "SchemaValidation.h"
#include "XMLKSchema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const TXMLKSchemaDoc& Schema()
{
    static TXMLKSchemaDoc* schema = [] {
        auto* s = new TXMLKSchemaDoc();
        s->LoadFromFile(PatientSchemaPath());
        return s;
    }();
    return *schema;
}

// A new patient as the program builds one: the root's required tree, the
// identity elements, two stages with all five landmark sets and a simulation.
void BuildNewPatient(TXMLDocument& doc)
{
    const TXMLKSchemaDoc& schema = Schema();
    RegisterFakeClasses();
    RegisterPatientRoot(doc);
    auto root = doc.CreateRoot("Patient");
    schema.CreateChildTree(root, nullptr);
    auto patient = doc.Root<IXMLPatient>();
    for (const char* name : {"Identifier", "BirthDate", "CPR"})
        schema.InsertNode(patient->Maindata(), name);
    for (int no = 1; no <= 2; ++no) {
        auto stage = patient->Stages()->AddChild("Stage");
        schema.CreateChildTree(stage, nullptr);
        std::dynamic_pointer_cast<IXMLDataSet>(stage)->SetNo(QString::number(no));
        for (const char* set : {"Articulator", "LowerArch", "Lateral", "UpperArch", "Frontal"})
            schema.CreateChildTree(schema.InsertNode(stage, set), nullptr);
    }
    auto simulation = patient->Simulations()->AddChild("Simulation");
    schema.CreateChildTree(simulation, nullptr);
    for (const char* set : {"Lateral", "Articulator"})
        schema.CreateChildTree(schema.InsertNode(simulation, set), nullptr);
}

// Every element name on the path to each element, for comparing two trees.
void CollectPaths(const IXMLNodePtr& n, const QString& prefix, std::multiset<QString>& out)
{
    const QString path = prefix + "/" + n->NodeName();
    out.insert(path + "=" + n->Text());
    for (const auto& c : n->ChildNodes())
        CollectPaths(c, path, out);
}

bool IsNumberType(const IXMLTypeDefPtr& t)
{
    for (IXMLTypeDefPtr x = t; x; x = x->BaseType()) {
        const QString base = x->IsBuiltin() ? x->Name() : x->BaseTypeName();
        if (base == "double" || base == "decimal" || base == "integer")
            return true;
        if (x->IsBuiltin())
            break;
    }
    return false;
}

} // namespace

TEST(PatientSchema, LoadsWithTheRootAndVersion)
{
    auto root = Schema().FindElementDef("Patient");
    ASSERT_TRUE(root);
    auto version = root->DataType()->FindElementDef("Properties")->DataType()->FindElementDef("Version");
    EXPECT_EQ(version->Default(), "3.6");
    QStringList order;
    for (const auto& e : root->DataType()->ElementDefs())
        order << e->Name();
    EXPECT_EQ(order.join(','), "Properties,MainData,Stages,Simulations");
}

TEST(PatientSchema, NewPatientHoldsTheRequiredTreeInOrder)
{
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    auto root = doc.CreateRoot("Patient");
    Schema().CreateChildTree(root, nullptr);
    QStringList top, main;
    for (const auto& c : root->ChildNodes())
        top << c->NodeName();
    EXPECT_EQ(top.join(','), "Properties,MainData,Stages,Simulations");
    for (const auto& c : root->ChildNode("MainData")->ChildNodes())
        main << c->NodeName();
    // The identity elements are optional: the program inserts the ones it uses.
    EXPECT_EQ(main.join(','), "FirstName,LastName,EthnicGroup,Sex,Keywords,LateralRotation");
    EXPECT_EQ(root->ChildNode("Properties")->ChildText("Version"), "3.6");
    auto patient = doc.Root<IXMLPatient>();
    EXPECT_DOUBLE_EQ(patient->Maindata()->LateralRotation(), 0.0);
    EXPECT_EQ(patient->Stages()->Count(), 0);

    Schema().InsertNode(patient->Maindata(), "CPR");
    Schema().InsertNode(patient->Maindata(), "BirthDate");
    Schema().InsertNode(patient->Maindata(), "Identifier");
    main.clear();
    for (const auto& c : patient->Maindata()->ChildNodes())
        main << c->NodeName();
    EXPECT_EQ(main.join(','),
              "BirthDate,Identifier,FirstName,LastName,CPR,EthnicGroup,Sex,Keywords,LateralRotation");
}

TEST(PatientSchema, NewStageHoldsWhatTheStageReads)
{
    TXMLDocument doc;
    BuildNewPatient(doc);
    auto stage = doc.Root<IXMLPatient>()->GetStage(1);
    ASSERT_TRUE(stage);
    QStringList order;
    for (const auto& c : stage->ChildNodes())
        order << c->NodeName();
    EXPECT_EQ(order.join(','),
              "No,Type,Regimen,Date,DateOfRusStages,RusStages,ForcedSkeletalAge,DateOfTeeth,NoOfTeeth,"
              "ForcedDentalAge,DateOfHeight,Height,CDS,Lateral,Frontal,UpperArch,LowerArch,Articulator");
    EXPECT_EQ(stage->StageType(), "MA");
    EXPECT_EQ(stage->RegimenName(), "Complete");
    stage->SetStageType("TA");
    stage->SetRegimenName("Complete");
    EXPECT_TRUE(stage->RusStagesNode() && stage->NoOfTeethNode() && stage->HeightNode());
    for (const char* cds : {"ChronologicalAge", "SkeletalAge", "DentalAge", "MeanHeight", "PredictedHeight"})
        EXPECT_TRUE(stage->ChildNode("CDS")->HasChildNode(cds)) << cds;
    for (const QString& view : AnalysisNames()) {
        auto set = stage->GetAnalysis(view);
        ASSERT_TRUE(set) << view.toStdString();
        for (const char* child : {"Date", "Points", "CalculatedPoints", "Variables"})
            EXPECT_TRUE(set->HasChildNode(child)) << view.toStdString() << "/" << child;
    }
    for (const char* picture : {"Xray", "Photo"})
        for (const char* child : {"Filename", "Mirror", "ResolutionX", "ResolutionY", "Enlargement"})
            EXPECT_TRUE(stage->Lateral()->ChildNode(picture)->HasChildNode(child)) << picture << "/" << child;
    EXPECT_EQ(stage->Lateral()->ChildNode("Xray")->ChildText("ResolutionX"), "72");
    EXPECT_TRUE(stage->Lateral()->HasChildNode("PhotoPoints"));
    EXPECT_TRUE(stage->UpperArch()->HasChildNode("Model"));
    for (const char* setting : {"ArticulatorType", "PinHeight", "MidlineShift", "HorizRotIncCen", "RightMaxVertAdjust",
                                "LeftMaxVertAdjust", "VerticalShift", "VertRotIncCen"})
        EXPECT_TRUE(stage->GetAnalysis("Articulator")->HasChildNode(setting)) << setting;
}

TEST(PatientSchema, NewSimulationFramesReadTheirDefaults)
{
    TXMLDocument doc;
    BuildNewPatient(doc);
    auto sim = doc.Root<IXMLPatient>()->GetSimulation(1);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->GetSimulationType(), "Ortho");
    EXPECT_EQ(sim->GetTreatmentScenario(), "Standard");
    EXPECT_EQ(sim->GetReference1(), "1");
    EXPECT_EQ(sim->GetReference2(), "None");
    ASSERT_TRUE(sim->GetDescription());
    auto g = sim->GetGeneralData();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetGrowthType(), "Neutral");
    EXPECT_EQ(g->GetCompensPrinciple(), "Compensation");
    EXPECT_DOUBLE_EQ(g->GetPeriod(), 24.0);
    EXPECT_EQ(g->ChildText("AutoArticCorr"), "True");
    auto o = sim->GetOrthopaedics();
    EXPECT_EQ(o->GetMaxRotCent(), "pm");
    EXPECT_DOUBLE_EQ(o->GetMaxSagInhib() + o->GetMaxSagStim() + o->GetInducMaxRot() + o->GetMaxVertInhib() +
                         o->GetMaxTransStim() + o->GetMandSagStim(), 0.0);
    auto s = sim->GetSurgery();
    EXPECT_DOUBLE_EQ(s->GetMaxSpaceToClose() + s->GetAutorot() + s->GetMaxSagLeFort() + s->GetMaxRotMolCen() +
                         s->GetMaxRotIncCen() + s->GetMandSagSplit() + s->GetDisMandRotMolCen() +
                         s->GetDisMandRotIncCen() + s->GetDisMaxVertAdjust() + s->GetDisMaxRot() +
                         s->GetMandMaxSagAdjust() + s->GetMandMaxVertAdjust() + s->GetMandMaxRot() +
                         s->GetChinSagAdjust() + s->GetChinVertAdjust() + s->GetChinRot(), 0.0);
    auto a = sim->GetArchChange();
    EXPECT_EQ(a->GetExtractions(), "None");
    EXPECT_DOUBLE_EQ(a->GetArchesSagAdjust() + a->GetArchesExpansion() + a->GetInducMandRot(), 0.0);
    for (const char* tooth : {"l1", "l6", "r1", "r6"}) {
        EXPECT_EQ(a->GetLowerExtractions()->GetTooth(tooth), "Erupted");
        EXPECT_EQ(a->GetUpperExtractions()->GetTooth(tooth), "Erupted");
    }
    auto t = sim->GetToothAdjustment();
    EXPECT_EQ(t->GetOlfAdjustCent(), "opc");
    EXPECT_DOUBLE_EQ(t->GetOlfAdjust() + t->GetOlfVertAdjust() + t->GetLoIncAdjust() + t->GetUpIncAdjust() +
                         t->GetLoMolAdjust() + t->GetUpMolAdjust(), 0.0);
    auto l = sim->GetLipAdjustment();
    EXPECT_DOUBLE_EQ(l->GetLitHorAdjust() + l->GetLitVerAdjust() + l->GetLiHorAdjust() + l->GetLiVerAdjust() +
                         l->GetPliHorAdjust() + l->GetPliVerAdjust() + l->GetLltHorAdjust() + l->GetLltVerAdjust() +
                         l->GetSlHorAdjust() + l->GetSlVerAdjust(), 0.0);
    QStringList lip;
    for (const auto& c : l->ChildNodes())
        lip << c->NodeName();
    EXPECT_EQ(lip.join(','), "LitHorAdjust,LitVerAdjust,LiHorAdjust,LiVerAdjust,PliHorAdjust,PliVerAdjust,"
                             "LltHorAdjust,LltVerAdjust,SlHorAdjust,SlVerAdjust");
    // A simulated set holds only calculated landmarks and variables.
    QStringList set;
    for (const auto& c : sim->Lateral()->ChildNodes())
        set << c->NodeName();
    EXPECT_EQ(set.join(','), "CalculatedPoints,Variables");
    EXPECT_EQ(sim->GetAnalysis("Articulator")->ChildCount(), 4);
}

TEST(PatientSchema, EveryNumberHasANumericDefault)
{
    int numbers = 0;
    std::set<QString> seen;
    std::function<void(const IXMLTypeDefPtr&)> walk = [&](const IXMLTypeDefPtr& type) {
        if (!type || !type->IsComplex() || !seen.insert(type->Name() + QString::number(type->ElementDefCount())).second)
            return;
        for (const auto& e : type->ElementDefs()) {
            const IXMLTypeDefPtr t = e->DataType();
            if (t && !t->IsComplex() && IsNumberType(t)) {
                ++numbers;
                ASSERT_TRUE(e->HasDefault()) << e->Name().toStdString();
                EXPECT_NO_THROW(StrToFloatDot(e->Default())) << e->Name().toStdString();
            }
            walk(t);
        }
    };
    walk(Schema().FindElementDef("Patient")->DataType());
    EXPECT_GT(numbers, 60);
}

TEST(PatientSchema, GridRulesAreInTheDefinitions)
{
    TXMLDocument doc;
    BuildNewPatient(doc);
    auto patient = doc.Root<IXMLPatient>();
    auto def = [&](const IXMLNodePtr& n) { return Schema().DetermineNodeElementDef(n); };
    auto stage = patient->GetStage(1);
    EXPECT_EQ(def(stage->ChildNode("Type"))->DataType()->Enumerations().first(), "MA");
    EXPECT_EQ(def(stage->ChildNode("RusStages"))->DataType()->Pattern(),
              "[A-I]{2}-[A-I]{3}-[A-I]{3}-[A-I]{2}-[A-I]{3}");
    EXPECT_EQ(def(stage->ChildNode("Date"))->DataType()->Name(), "date");
    EXPECT_TRUE(def(stage->ChildNode("Date"))->DataType()->Patterns().isEmpty());
    EXPECT_EQ(def(patient->Maindata()->ChildNode("CPR"))->DataType()->Pattern(), "[0-9]{6}-[0-9]{4}");
    EXPECT_EQ(def(stage->NoOfTeethNode())->Attribute("maxInclusive"), "32");
    EXPECT_FALSE(def(patient->Maindata()->SexNode())->Hint().isEmpty());
    auto filename = def(stage->Lateral()->ChildNode("Xray")->ChildNode("Filename"));
    bool ellipsis = false;
    for (const auto& info : filename->AppInfo())
        ellipsis = ellipsis || (info.Name == "ui_style" && info.Attributes.value("ellipsis") == "true");
    EXPECT_TRUE(ellipsis);
    auto growth = def(patient->GetSimulation(1)->GetGeneralData()->ChildNode("GrowthType"));
    EXPECT_EQ(growth->DataType()->Enumerations(), QStringList({"Horizontal", "Neutral", "Vertical"}));
}

TEST(PatientSchema, DefinitionOfALandmarkDeepInAStage)
{
    TXMLDocument doc;
    BuildNewPatient(doc);
    auto lateral = doc.Root<IXMLPatient>()->GetStage(2)->Lateral();
    auto point = lateral->ChildNode("CalculatedPoints")->AddChild("Points")->AddChild("Point");
    auto x = point->AddChild("X");
    EXPECT_EQ(Schema().DetermineNodeElementDef(point)->Name(), "Point");
    EXPECT_EQ(Schema().DetermineNodeType(point)->Name(), "TPoint");
    EXPECT_EQ(Schema().DetermineNodeElementDef(x)->Name(), "X");
}

TEST(PatientSchema, NewPatientRoundTripsAndValidates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.k4xd");
    std::multiset<QString> before;
    {
        TXMLDocument doc;
        BuildNewPatient(doc);
        auto lateral = doc.Root<IXMLPatient>()->GetStage(1)->Lateral();
        auto p = lateral->ChildNode("Points")->AddChild("Point");
        p->SetAttribute("Id", "n");
        p->AddChild("X")->SetText("120");
        p->AddChild("Y")->SetText("-45");
        auto v = lateral->ChildNode("Variables")->AddChild("Variable");
        v->SetAttribute("Id", "SNA");
        Schema().CreateChildTree(v, nullptr);
        lateral->SetAttribute("Expanded", "True");
        Schema().CreateChildTree(Schema().InsertNode(lateral->ChildNode("Photo"), "Filters"), nullptr);
        CollectPaths(doc.DocumentElement(), "", before);
        doc.SaveToFile(path);
    }
    EXPECT_TRUE(ValidatesWithXmllint(path));
    TXMLDocument back;
    RegisterPatientRoot(back);
    back.LoadFromFile(path);
    std::multiset<QString> after;
    CollectPaths(back.DocumentElement(), "", after);
    EXPECT_EQ(before, after);
    auto patient = back.Root<IXMLPatient>();
    EXPECT_EQ(patient->Stages()->Count(), 2);
    EXPECT_EQ(patient->GetStage(2)->Identifier(), "Stage2");
    EXPECT_EQ(patient->GetNumberOfAnalyses("Articulator"), 2);
    EXPECT_TRUE(patient->GetStage(1)->Lateral()->GetPointExists("n"));
}

TEST(PatientSchema, FixturesValidate)
{
    const QDir dir(QStringLiteral(KALVO_TEST_DATA "/patient"));
    const QStringList files = dir.entryList({"*.k4xd"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files)
        EXPECT_TRUE(ValidatesWithXmllint(dir.filePath(f))) << f.toStdString();
}

TEST(PatientSchema, ValidatorRejectsAMisorderedStage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.k4xd");
    TXMLDocument doc;
    BuildNewPatient(doc);
    auto stage = doc.Root<IXMLPatient>()->GetStage(1);
    stage->MoveChild(stage->IndexOf(stage->ChildNode("Type")), 0);
    doc.SaveToFile(path);
    EXPECT_FALSE(ValidatesWithXmllint(path));
}

TEST(PatientSchema, FixtureWalksFromTheRootAndRoundTrips)
{
    RegisterFakeClasses();
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromFile(QStringLiteral(KALVO_TEST_DATA "/patient/full.k4xd"));
    auto patient = doc.Root<IXMLPatient>();
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->GetPatientIdentifier(), "K0042");
    EXPECT_EQ(patient->Maindata()->FirstNameNode()->Text(), QString::fromUtf8("Søren"));
    EXPECT_DOUBLE_EQ(patient->Maindata()->LateralRotation(), -2.5);
    EXPECT_EQ(patient->GetBaseReferenceStage("Lateral")->No(), "1");
    EXPECT_EQ(patient->GetNumberOfAnalyses("Articulator"), 2);
    auto sim = patient->GetSimulation(1);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->GetSimulationType(), "Surgical");
    EXPECT_DOUBLE_EQ(sim->GetGeneralData()->GetPeriod(), 0.333333333333333);
    EXPECT_EQ(sim->GetArchChange()->GetLowerExtractions()->GetTooth("l4"), "Missing");
    // A simulated set keeps the photo landmarks in the "photo" group of its derived ones.
    EXPECT_TRUE(sim->Lateral()->GetPointExists("photo.sto"));
    int sets = 0;
    for (auto s = patient->Stages()->GetFirst(); s; s = patient->Stages()->GetNext(s))
        for (const QString& view : AnalysisNames())
            sets += s->GetAnalysis(view) ? 1 : 0;
    EXPECT_EQ(sets, 10);

    std::multiset<QString> before, after;
    CollectPaths(doc.DocumentElement(), "", before);
    TXMLDocument back;
    back.LoadFromXML(doc.SaveToXML());
    CollectPaths(back.DocumentElement(), "", after);
    EXPECT_EQ(before, after);
}
