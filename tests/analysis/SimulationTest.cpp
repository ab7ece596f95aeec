/*
 * Checks how a simulation takes over the landmarks of its reference stage and what it then does
 * with them. The tests put digitized landmarks into the reference with In and derived ones with
 * Calc, then either call a single copy or correction step or let Run go through the whole
 * simulation, and read the result from the set that Sim returns. The copy merges both reference
 * groups into one group of calculated points, so growth, treatment and the articulator correction
 * work on the simulation's own landmarks. The correction therefore has to come after the copy.
 */
#include "SimulationFixture.h"

#include "KalvoErrors.h"

#include <cmath>

namespace {

// Landmarks of a copied set stand in this group alone, because the copy creates no "Points" group.
IXMLPointsPtr Calculated(const IXMLPointDataPtr& set) { return set->CalculatedPoints(); }

} // namespace

TEST(Simulation, RegistryBindsTheSimulationSlot)
{
    TSimulationFixture f;
    ASSERT_TRUE(f.sim);
    EXPECT_EQ(f.patient->Simulations()->GetSimulation(1), f.sim);
    EXPECT_EQ(f.sim->Identifier(), "Simulation1");
    EXPECT_TRUE(f.sim->SaveLog);
    EXPECT_EQ(f.sim->GetSimulationType(), "Ortho");
    EXPECT_EQ(f.sim->GetReference1(), "1");
    ASSERT_TRUE(f.sim->GetGeneralData());
    EXPECT_EQ(f.sim->GetGeneralData()->GetGrowthType(), "Neutral");
    EXPECT_TRUE(f.sim->GetOrthopaedics() && f.sim->GetSurgery() && f.sim->GetArchChange()
                && f.sim->GetToothAdjustment() && f.sim->GetLipAdjustment() && f.sim->GetDescription());
    // The setter has to reach the child element "Type", whose name differs from that of the
    // accessor, so the text is read back from the node itself.
    f.sim->SetSimulationType("Growth");
    EXPECT_EQ(f.sim->ChildText("Type"), "Growth");
}

TEST(Simulation, OlderFrameNamesBindToTheFrameClasses)
{
    RegisterAnalysisClasses();
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromXML(QByteArray("<Patient><Simulations><Simulation><No>3</No>"
                               "<Frame1><Period>6</Period></Frame1><Frame2/><Frame2c/><Frame3/><Frame4/>"
                               "<TeethAdjustment/></Simulation></Simulations></Patient>"));
    // The argument is matched against the "No" element and is not a position: the only simulation
    // here has number 3.
    const auto sim = doc.Root<IXMLPatient>()->Simulations()->GetSimulation(3);
    ASSERT_TRUE(sim);
    EXPECT_EQ(std::dynamic_pointer_cast<IXMLGeneralDataFrame>(sim->ChildNode("Frame1"))->GetPeriod(), 6);
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLOrthopaedicsFrame>(sim->ChildNode("Frame2")));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLSurgeryFrame>(sim->ChildNode("Frame2c")));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLArchChangeFrame>(sim->ChildNode("Frame3")));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLToothAdjustmentFrame>(sim->ChildNode("Frame4")));
    // Two element names, "Frame4" and "TeethAdjustment", lead to the same frame class.
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLToothAdjustmentFrame>(sim->ChildNode("TeethAdjustment")));
    // The readers look for the current names only.
    EXPECT_FALSE(sim->GetGeneralData());
    // A simulation without a "Type" child gives an empty text instead of raising.
    EXPECT_EQ(sim->GetSimulationType(), "");
    EXPECT_FALSE(sim->GetReference1Node());
}

TEST(Simulation, RunWithoutReferenceLateralChangesNothing)
{
    TSimulationFixture f;
    // With no lateral set to copy, the run creates none in the simulation either, and it stays
    // silent: this case is not reported as a warning.
    f.stage->RemoveChild(f.stage->Lateral());
    f.Run();
    EXPECT_FALSE(f.sim->Lateral());
    EXPECT_TRUE(f.sim->Warnings().isEmpty());
}

TEST(Simulation, UndeterminedAgeGrowsNothingButTreatmentStillApplies)
{
    // Both constants are nonzero so that growth, if it were applied by mistake, would move "n"
    // away from (6000, 0).
    TGrowthConstants c;
    c.AntCbGrowth = 2;
    c.FaxeGrowthChange = 3;
    TSimulationFixture f(c);
    // Two empty ages leave the age at the reference stage undetermined. That costs the growth step
    // and gives one warning, but does not end the run.
    f.SetAges("", "");
    f.sim->GetGeneralData()->SetPeriod(24);
    f.In("sa", 0, 0);
    f.In("n", 6000, 0);
    f.In("ar", -1000, 0);
    f.In("spg", 3000, -4000);
    f.sim->GetOrthopaedics()->SetMandSagStim(1);
    f.Run();
    ASSERT_EQ(f.sim->Warnings().size(), 1);
    // A warning begins with the identifier of its simulation, so that it can be told apart from
    // those of others.
    EXPECT_TRUE(f.sim->Warnings()[0].startsWith("Simulation1: "));
    EXPECT_TRUE(f.sim->Warnings()[0].contains("reference stage 1"));
    ExpectAt(f.Sim(), "n", 6000, 0);
    // The mandibular stimulation moves the chin 100 units away from "ar".
    const double d = std::hypot(4000, 4000);
    // From "ar" (-1000, 0) to "spg" (3000, -4000) the direction is (4000, -4000) with a length of
    // about 5656.9. A move of 100 units along it adds about 70.7 to X and takes 70.7 from Y, which
    // gives (3070.7, -4070.7).
    ExpectAt(f.Sim(), "spg", 3000 + 100 * 4000 / d, -4000 - 100 * 4000 / d);

    // A later run with a known age starts without the old warning.
    f.SetAges("10:0", "");
    f.Run();
    EXPECT_TRUE(f.sim->Warnings().isEmpty());
}

TEST(Simulation, ArticulatorSetSkipsGrowth)
{
    TGrowthConstants c;
    c.AntCbGrowth = 1;
    TSimulationFixture f(c);
    f.sim->GetGeneralData()->SetPeriod(12);
    f.In("sa", 0, 0);
    f.In("n", 6000, 0);
    // An empty articulator element is enough to switch growth off. The constant and the period of
    // 12 are set so that growth would otherwise have something to act on.
    f.stage->AddChild("Articulator");
    f.Run();
    ASSERT_TRUE(f.sim->Articulator());
    ExpectAt(f.Sim(), "n", 6000, 0);
}

TEST(Simulation, BadPeriodRaisesAfterTheCopies)
{
    TSimulationFixture f;
    f.In("n", 1, 2);
    // An empty period is not read as zero: converting it raises.
    f.sim->GetGeneralData()->SetChildText("Period", "");
    EXPECT_THROW(f.Run(), EConvertError);
    // The copy is made before the period is read and is not rolled back, so a caller that catches
    // the error finds a simulation set already filled.
    ExpectAt(f.Sim(), "n", 1, 2);
}

// ---- reference copy ---------------------------------------------------------------

TEST(SimulationCopy, CopiesSetLandmarksIntoCalculatedPoints)
{
    TSimulationFixture f;
    f.In("n", 100, 200);
    // The same id is both digitized and derived. The derived position (110, 210) has to win over
    // (100, 200).
    f.Calc("n", 110, 210);
    f.Ref()->AddPoint("s")->SetX(5); // X without Y is not a landmark
    f.Ref()->AddPoint("photo.prn")->SetXY(30, 40);
    f.In("sa", 7, 8);
    f.sim->CopyReferencePointSet(f.Ref());
    const auto sim = f.Sim();
    ASSERT_TRUE(sim);
    EXPECT_FALSE(sim->Points());
    EXPECT_FALSE(sim->PhotoPoints());
    EXPECT_FALSE(sim->Xray());
    ASSERT_TRUE(sim->GetVariables());
    // The set must not end up with a second group beside the first, or lookups and counts would
    // see only part of the landmarks.
    EXPECT_EQ(sim->ChildNodesNamed("CalculatedPoints").size(), 1u);
    // One "n", at the derived position.
    EXPECT_EQ(Calculated(sim)->ChildNodesNamed("Point").size(), 2u);
    ExpectAt(sim, "n", 110, 210);
    ExpectAt(sim, "sa", 7, 8);
    EXPECT_FALSE(sim->GetHasPoint("s"));
    const auto prn = Calculated(sim)->GetPoint("photo.prn");
    ASSERT_TRUE(prn);
    EXPECT_EQ(prn->GetX(), 30);
    // The reference point was given X and Y only. Its copy also gets a Z, which is 0.
    EXPECT_TRUE(prn->GetExists3D());
    EXPECT_EQ(prn->GetZ(), 0);
    // Photo landmarks go into a nested group with the id "photo", which stands ahead of the
    // lateral ones. This is why the count of direct "Point" children above is 2, for "n" and "sa",
    // and leaves "photo.prn" out.
    EXPECT_EQ(Calculated(sim)->Child(0)->GetAttribute("Id"), "photo");
}

// A reference set that holds an id twice gives the copy one landmark of it, where
// the id first stands, at the position of the last.
TEST(SimulationCopy, ARepeatedIdIsCopiedOnceAtItsLastPosition)
{
    TSimulationFixture f;
    f.In("n", 100, 200);
    f.In("sa", 1, 2);
    // The element is added directly and given its id afterwards, so that the group really holds
    // "n" twice.
    const auto again = f.Ref()->Points()->AddChild("Point");
    again->SetAttribute("Id", "n");
    again->SetChildText("X", "300", true);
    again->SetChildText("Y", "400", true);
    f.In("s", 5, 6);
    f.sim->CopyReferencePointSet(f.Ref());
    const auto sim = f.Sim();
    ASSERT_TRUE(sim);
    const IXMLNodeList copies = Calculated(sim)->ChildNodesNamed("Point");
    ASSERT_EQ(copies.size(), 3u);
    // The reference order is n, sa, n, s. The copy keeps the place of the first "n" and the values
    // of the second, which gives n, sa, s with "n" at (300, 400).
    EXPECT_EQ(copies[0]->GetAttribute("Id"), "n");
    EXPECT_EQ(copies[1]->GetAttribute("Id"), "sa");
    EXPECT_EQ(copies[2]->GetAttribute("Id"), "s");
    ExpectAt(sim, "n", 300, 400);
    ExpectAt(sim, "s", 5, 6);
}

// Ids beyond ASCII keep their text in the copy, photo ones under their prefix,
// whether the group is read through its index or walked (as a repeated id makes it).
TEST(SimulationCopy, IdsBeyondAsciiKeepTheirText)
{
    const QString pu = QString::fromUtf8("p\xC3\xBC"), sun = QString::fromUtf8("\xE6\x97\xA5");
    for (const bool repeated : {false, true}) {
        TSimulationFixture f;
        f.In(pu, 1, 2);
        f.In("n", 3, 4);
        f.Ref()->AddPoint("photo." + sun)->SetXY(5, 6);
        if (repeated)
            for (const auto& [group, id] : {std::pair{f.Ref()->Points(), QString("n")}, {f.Ref()->PhotoPoints(), sun}}) {
                // Inside the photo group the id stands without its prefix, so the repeated element
                // gets the bare id while lookups from outside use "photo." before it.
                const auto again = group->AddChild("Point");
                again->SetAttribute("Id", id);
                again->SetChildText("X", "7", true);
                again->SetChildText("Y", "8", true);
            }
        f.sim->CopyReferencePointSet(f.Ref());
        const auto sim = f.Sim();
        ASSERT_TRUE(sim) << repeated;
        ExpectAt(sim, pu, 1, 2);
        // Only the repeated landmark changes: the later element replaces (3, 4) by (7, 8), while
        // the id that occurs once keeps its position.
        ExpectAt(sim, "n", repeated ? 7 : 3, repeated ? 8 : 4);
        const auto photo = Calculated(sim)->GetPoint("photo." + sun);
        ASSERT_TRUE(photo) << repeated;
        EXPECT_EQ(photo->GetX(), repeated ? 7 : 5);
    }
}

TEST(SimulationCopy, ASecondCopyReusesTheSetAndEmptiesWhatIsNotCopied)
{
    TSimulationFixture f;
    f.In("n", 100, 200);
    f.In("sa", 1, 2);
    f.sim->CopyReferencePointSet(f.Ref());
    const auto first = f.Sim();
    f.Ref()->DeletePoint("sa");
    f.Ref()->GetPoint("n")->SetXY(300, 400);
    f.sim->CopyReferencePointSet(f.Ref());
    // The set node is reused and not replaced, so a pointer taken after the first copy still shows
    // the current landmarks after the second.
    EXPECT_EQ(f.Sim(), first);
    ExpectAt(first, "n", 300, 400);
    // A landmark that has gone from the reference keeps its element in the copy but loses its
    // coordinates. GetHasPoint asks for the element, GetPointExists for a usable position, and
    // callers have to choose between them.
    EXPECT_TRUE(first->GetHasPoint("sa"));
    EXPECT_FALSE(first->GetPointExists("sa"));
    EXPECT_EQ(f.sim->ChildNodesNamed("Lateral").size(), 1u);
}

TEST(SimulationCopy, ArticulatorKeepsItsGroups)
{
    TSimulationFixture f;
    const IXMLNodePtr node = f.stage->AddChild("Articulator");
    const auto art = f.stage->Articulator();
    ASSERT_TRUE(art);
    art->AddChild("Points");
    art->AddChild("CalculatedPoints");
    art->SetArticulatorType("SAMII");
    art->SetPinHeight(2.5);
    // This landmark belongs to no jaw or frame group, and the articulator copy leaves such ones
    // out.
    auto loose = art->Points()->Add3DPoint("iii");
    loose->SetXY(1, 2);
    // The part before the dot names the nested group that receives the landmark.
    auto grouped = art->Points()->Add3DPoint("LowerMain.iii");
    grouped->SetXY(10, 20);
    grouped->SetZ(30);
    art->CalculatedPoints()->AddPoint("Frame.fo")->SetXY(5, 6);
    f.sim->CopyReferenceArticulator(art);
    const auto sim = f.sim->Articulator();
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->GetArticulatorType(), "SAMII");
    EXPECT_EQ(sim->GetPinHeight(), 2.5);
    QStringList names;
    for (const auto& c : sim->ChildNodes())
        names << c->NodeName();
    // The list also fixes the order of the children and shows that the digitized "Points" group is
    // not recreated: its grouped landmarks are merged with the derived ones.
    EXPECT_EQ(names, QStringList({"ArticulatorType", "PinHeight", "CalculatedPoints", "Variables"}));
    EXPECT_FALSE(sim->GetHasPoint("iii"));
    const auto p = sim->CalculatedPoints()->GetPoint("LowerMain.iii");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetX(), 10);
    EXPECT_EQ(p->GetZ(), 30);
    EXPECT_TRUE(sim->CalculatedPoints()->GetPoint("Frame.fo"));
    (void)node;
}

TEST(SimulationCopy, IdsBeyondAsciiAreCopiedAsWritten)
{
    TSimulationFixture f;
    // Plain ids stand beside ids with other letters, so both kinds pass through the same copy.
    // Each position follows from the index: the third landmark stands at (20, 40).
    const QStringList lateral{"n", QString::fromUtf8("\xc3\x9f" "1"), QString::fromUtf8("sa\xc3\xa9")};
    for (qsizetype i = 0; i < lateral.size(); ++i)
        f.In(lateral[i], 10 * i, 20 * i);
    f.stage->AddChild("Articulator");
    const auto art = f.stage->Articulator();
    ASSERT_TRUE(art);
    art->AddChild("Points");
    const QStringList jaw{"LowerMain.iii", QString::fromUtf8("LowerMain.\xc3\xb6" "1"), "UpperMain.isi"};
    for (qsizetype i = 0; i < jaw.size(); ++i) {
        const auto p = art->Points()->Add3DPoint(jaw[i]);
        p->SetXY(100 + i, 200 + i);
        p->SetZ(300 + i);
    }
    // Twice: the second copy finds the landmarks gathered by the first.
    for (int pass = 0; pass < 2; ++pass) {
        f.sim->CopyReferencePointSet(f.Ref());
        f.sim->CopyReferenceArticulator(art);
        for (qsizetype i = 0; i < lateral.size(); ++i)
            ExpectAt(f.Sim(), lateral[i], 10 * i, 20 * i);
        const auto copies = f.sim->Articulator()->CalculatedPoints();
        for (qsizetype i = 0; i < jaw.size(); ++i) {
            const auto p = copies->GetPoint(jaw[i]);
            ASSERT_TRUE(p) << jaw[i].toStdString();
            // The copied element carries only the part of the id after the dot, since the group
            // already holds the part before it.
            EXPECT_EQ(p->GetId(), jaw[i].mid(jaw[i].indexOf('.') + 1));
            EXPECT_EQ(p->GetX(), 100 + i);
            EXPECT_EQ(p->GetZ(), 300 + i);
        }
    }
}

// A landmark is copied under its Id wherever the attribute stands, and a dotted
// Id after letters beyond ASCII reaches its nested group as a written one does.
TEST(SimulationCopy, IdsAreTakenFromTheirAttributeWhereverItStands)
{
    TSimulationFixture f;
    f.In("n", 100, 200);
    const auto later = f.Ref()->Points()->AddChild("Point");
    // The first attribute is not the id, and its value is the text "Id". A reader that takes the
    // first attribute, or searches for that text without telling names from values, would give the
    // copy a wrong id.
    later->SetAttribute("Note", "Id");
    later->SetAttribute("Id", "sa");
    later->SetChildText("X", "7", true);
    later->SetChildText("Y", "8", true);
    const QString dotted = QString::fromUtf8("\xc3\xa9.x");
    const auto nested = f.Ref()->Points()->AddChild("Point");
    // The dotted id is written on an element directly in the group, so it is the copy that has to
    // split it and create the nested group.
    nested->SetAttribute("Id", dotted);
    nested->SetChildText("X", "9", true);
    nested->SetChildText("Y", "10", true);
    for (int pass = 0; pass < 2; ++pass) {
        f.sim->CopyReferencePointSet(f.Ref());
        const auto sim = f.Sim();
        ASSERT_TRUE(sim);
        ExpectAt(sim, "n", 100, 200);
        ExpectAt(sim, "sa", 7, 8);
        EXPECT_FALSE(sim->GetHasPoint("Id"));
        ExpectAt(sim, dotted, 9, 10);
        const auto group = Calculated(sim)->ChildNodesNamed("Points");
        // The second pass has to find the nested group again and must not add another one with the
        // same id.
        ASSERT_EQ(group.size(), 1u);
        EXPECT_EQ(group[0]->GetAttribute("Id"), QString::fromUtf8("\xc3\xa9"));
    }
}

// The digitized landmarks go into a set that holds nothing yet; the derived ones of
// the same ids, a dotted one among them, are then found there and win in place.
TEST(SimulationCopy, DerivedLandmarksWinInPlaceOverDigitizedOnesOfANewSet)
{
    TSimulationFixture f;
    // Writes the element as it might stand in a file, without the lookup of AddPoint, so that
    // "a.b" stays a direct child with a dot in its id.
    const auto raw = [](const IXMLPointsPtr& group, const QString& id, int x, int y) {
        const auto p = group->AddChild("Point");
        p->SetAttribute("Id", id);
        p->SetChildText("X", QString::number(x), true);
        p->SetChildText("Y", QString::number(y), true);
    };
    f.In("n", 1, 2);
    raw(f.Ref()->Points(), "a.b", 3, 4);
    f.In("s", 5, 6);
    f.Calc("s", 7, 8);
    raw(f.Ref()->CalculatedPoints(), "a.b", 9, 10);
    f.Calc("go", 11, 12);
    // The first pass fills a new set, the second meets landmarks that are already there. Both have
    // to end with the same values and the same order.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        f.sim->CopyReferencePointSet(f.Ref());
        const auto sim = f.Sim();
        ASSERT_TRUE(sim);
        ExpectAt(sim, "n", 1, 2);
        ExpectAt(sim, "s", 7, 8);
        ExpectAt(sim, "a.b", 9, 10);
        ExpectAt(sim, "go", 11, 12);
        QStringList ids;
        for (const IXMLNodePtr& p : Calculated(sim)->ChildNodesNamed("Point"))
            ids << p->GetAttribute("Id");
        // "s" keeps the place its digitized landmark took although its position is the derived
        // one, and "go", which is only derived, comes at the end. "a.b" is missing here because it
        // stands in the nested group "a".
        EXPECT_EQ(ids, QStringList({"n", "s", "go"}));
        const IXMLNodeList groups = Calculated(sim)->ChildNodesNamed("Points");
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0]->GetAttribute("Id"), "a");
        EXPECT_EQ(groups[0]->ChildNodesNamed("Point").size(), 1u);
    }
}

TEST(SimulationCopy, MalformedPinHeightRaisesAndANewSetKeepsZero)
{
    TSimulationFixture f;
    f.stage->AddChild("Articulator");
    const auto art = f.stage->Articulator();
    art->SetChildText("PinHeight", "high", true);
    EXPECT_THROW(f.sim->CopyReferenceArticulator(art), EConvertError);
    // The articulator set is created before the pin height is converted, so it remains after the
    // error, with its starting value "0" and without the malformed text.
    ASSERT_TRUE(f.sim->Articulator());
    EXPECT_EQ(f.sim->Articulator()->ChildText("PinHeight"), "0");
}

// ---- articulator correction ---------------------------------------------------------

struct TCorrectionCase {
    // Also serves as the suffix of the test's name, so it has to be unique among the cases and a
    // valid part of a test name.
    const char* name;
    bool withIdr;
};

class ArticulatorCorrection : public ::testing::TestWithParam<TCorrectionCase> {};

TEST_P(ArticulatorCorrection, CarriesTheJawOntoTheArticulatorPlan)
{
    TSimulationFixture f;
    // The articulator puts the lower incisor 100 units further forward and 50 up,
    // without turning: every carried landmark moves by the same vector.
    f.In("iii", 1000, 0);
    f.Calc("laiii", 1100, 50);
    // The direction of the jaw runs from the incisor to "idr", or to "cim" when "idr" is missing.
    const char* dir = GetParam().withIdr ? "idr" : "cim";
    f.In(dir, 1000, 1000);
    f.Calc(QString("la") + dir, 1100, 1050);
    if (!GetParam().withIdr) {
        // Must not be used as direction when "idr" is missing.
        f.Calc("laidr", 5000, 5000);
    }
    f.In("go", -3000, -2000);
    f.In("n", 500, 6000);
    // The correction changes the simulation's set, so the reference landmarks have to be copied
    // into it first.
    f.sim->CopyReferencePointSet(f.Ref());
    f.sim->AutoArticulatorCorrection();
    const auto sim = f.Sim();
    // "tp2" holds the direction landmark before the correction and "tp1" its articulator
    // counterpart. With "iii" and "laiii" they form the two lines that define the move. In the
    // case without "idr", a "tp1" at (5000, 5000) would show that the wrong landmark was used.
    ExpectAt(sim, "tp2", 1000, 1000);
    ExpectAt(sim, "tp1", 1100, 1050);
    // The jaw landmark moves by (100, 50), from (-3000, -2000) to (-2900, -1950). "n" does not
    // belong to the lower jaw and stays.
    ExpectAt(sim, "go", -2900, -1950);
    ExpectAt(sim, "n", 500, 6000);
    ExpectAt(sim, "iii", 1100, 50);
    // "aii" has no articulator counterpart: it is cleared.
    EXPECT_FALSE(sim->GetPointExists("aii"));
}

INSTANTIATE_TEST_SUITE_P(Directions, ArticulatorCorrection,
                         ::testing::Values(TCorrectionCase{"idr", true}, TCorrectionCase{"cim", false}),
                         [](const auto& info) { return std::string(info.param.name); });
