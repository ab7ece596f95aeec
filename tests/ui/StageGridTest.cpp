/*
 * Drives the property grid of stages and simulations as a user would and checks what each edit
 * does to the patient document. A test binds a stage or simulation, commits a text under a dotted
 * key such as "Lateral.Xray.ResolutionX", and then reads the XML nodes, the status line, the
 * recorded message boxes or the Modified flag. Rows inside folded groups have to be revealed
 * before they can be edited or selected. To prove a recomputation, several tests spoil a computed
 * value first and expect it to come back.
 */
#include "GridWindowFixture.h"

#include "Environment.h"
#include "KalvoErrors.h"
#include "Point.h"
#include "Variable.h"
#include "VariableView.h"
#include "FileDialogChoice.h"

#include <QFileDialog>
#include <QTimer>

namespace {

QString PointText(const IXMLPointDataPtr& set, const QString& id)
{
    const IXMLPointPtr p = set ? set->GetPoint(id) : nullptr;
    return p ? p->ChildText("X") + "," + p->ChildText("Y") : "<none>";
}

// The photo landmarks of a simulation's lateral set as stored: id, X and Y, the
// digitized ones and the derived ones.
QStringList PhotoLandmarks(const IXMLSimulationPtr& sim)
{
    QStringList out;
    const IXMLPointDataPtr set = sim ? sim->Lateral() : nullptr;
    if (!set)
        return out;
    // Appends one line per child of the group and skips a null group. It serves both sources, the
    // digitized photo points and the calculated "Points" group whose Id is "photo", so the result
    // lists the digitized ones first.
    const auto add = [&](const IXMLNodePtr& group) {
        if (!group)
            return;
        for (const IXMLNodePtr& p : group->ChildNodes())
            out << p->GetAttribute("Id") + " " + p->ChildText("X") + " " + p->ChildText("Y");
    };
    add(set->PhotoPoints());
    if (const IXMLPointsPtr calculated = set->CalculatedPoints())
        for (const IXMLNodePtr& child : calculated->ChildNodes())
            if (child->NodeName() == "Points" && child->GetAttribute("Id") == "photo")
                add(child);
    return out;
}

QString Age(const IXMLAgePtr& age)
{
    return age ? age->Text() : "<none>";
}

} // namespace

using StageGrid = GridWindow;

// ---- stage keys -------------------------------------------------------------

TEST_F(StageGrid, DateFillsTheEmptyDatesAndComputesTheAges)
{
    const IXMLStagePtr s = Stage(1);
    for (const char* d : {"DateOfHeight", "DateOfRusStages", "DateOfTeeth"})
        s->ChildNode(d)->SetText("");
    // With the computed data removed altogether, the ages read below can only have been made by
    // the commit.
    s->CDS()->RemoveAllChildren();
    BindStage(1);
    // The date is typed as day, month and year without separators. The same value is stored as
    // 2020-06-15 and shown in the grid as 15-06-20.
    Commit("Date", "150620");
    EXPECT_EQ(s->Date()->Text(), "2020-06-15");
    for (const char* d : {"DateOfHeight", "DateOfRusStages", "DateOfTeeth"})
        EXPECT_EQ(s->ChildText(d), "2020-06-15") << d;
    EXPECT_EQ(Age(s->CDS()->GetChronologicalAge()), "9:3");
    EXPECT_FALSE(Age(s->CDS()->GetSkeletalAge()).isEmpty());
    EXPECT_FALSE(Age(s->CDS()->GetDentalAge()).isEmpty());
    // the grid shows what the handler wrote
    EXPECT_EQ(Grid()->Values(Grid()->FindRow("DateOfHeight")), "15-06-20");
    EXPECT_TRUE(form->Modified);
}

TEST_F(StageGrid, AnEmptiedDateFillsNothing)
{
    const IXMLStagePtr s = Stage(1);
    s->ChildNode("DateOfHeight")->SetText("");
    BindStage(1);
    Commit("Date", "");
    EXPECT_EQ(s->Date()->Text(), "");
    EXPECT_EQ(s->ChildText("DateOfHeight"), "");
}

TEST_F(StageGrid, AMeanPatientGetsNoAgesButIsRecomputed)
{
    // This keyword text is what makes the patient a mean one here; the rest of the test is an
    // ordinary date edit, like the one that does fill in the ages.
    Patient()->Maindata()->KeywordsNode()->SetText("Statistics Mean");
    const IXMLStagePtr s = Stage(1);
    s->CDS()->GetChronologicalAge()->SetText("");
    const IXMLPointPtr calculated = s->Lateral()->CalculatedPoints()->ChildAs<IXMLPoint>("Point");
    ASSERT_TRUE(calculated);
    const QString before = calculated->ChildText("X");
    // The emptied X is the probe: it gets its former text back only if the stage is recomputed.
    // The emptied chronological age is the opposite probe and has to stay empty.
    calculated->ChildNode("X")->SetText("");
    calculated->Update();
    BindStage(1);
    Commit("Date", "150620");
    EXPECT_EQ(Age(s->CDS()->GetChronologicalAge()), "");
    EXPECT_EQ(calculated->ChildText("X"), before);
}

TEST_F(StageGrid, BoneStagesAndTeethRecomputeTheirAges)
{
    const IXMLStagePtr s = Stage(1);
    BindStage(1);
    const QString skeletal = Age(s->CDS()->GetSkeletalAge());
    const QString mean = s->CDS()->GetMeanHeightNode()->Text();
    // Thirteen letters are typed without separators and stored in groups of 2, 3, 3, 2 and 3. The
    // skeletal age and the mean height both follow from them, so both have to change.
    Commit("RusStages", "HHHHHHHHHHHHH");
    EXPECT_EQ(s->ChildText("RusStages"), "HH-HHH-HHH-HH-HHH");
    EXPECT_NE(Age(s->CDS()->GetSkeletalAge()), skeletal);
    EXPECT_NE(s->CDS()->GetMeanHeightNode()->Text(), mean);

    // the tooth count gives the dental age only
    s->CDS()->GetSkeletalAge()->SetText("");
    const QString dental = Age(s->CDS()->GetDentalAge());
    BindStage(1);
    Commit("NoOfTeeth", "26");
    EXPECT_NE(Age(s->CDS()->GetDentalAge()), dental);
    EXPECT_EQ(Age(s->CDS()->GetSkeletalAge()), "");
}

TEST_F(StageGrid, AChosenXrayFileGivesTheResolutionAndTheCorners)
{
    // Dpi is what the image file itself states, SettingX and SettingY are the resolutions in the
    // environment. With "0" the file's value is expected; a setting above zero wins, so the third
    // case expects 100 by 120 although the file says 200.
    struct TCase {
        const char* File;
        int Dpi;
        const char* SettingX;
        const char* SettingY;
        double ExpectX, ExpectY;
    };
    const TCase cases[] = {
        {"Ceph.bmp", 150, "0", "0", 150, 150},
        {"Ceph.JPG", 200, "0", "0", 200, 200},
        {"Ceph2.jpg", 200, "100", "120", 100, 120},
    };
    form->TimerCommandlineParametersTimer();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        form->Environment->SetPropertyText("Stage.ResolutionX", c.SettingX);
        form->Environment->SetPropertyText("Stage.ResolutionY", c.SettingY);
        const QString file = MakeImage(c.File, 400, 300, c.Dpi);
        const IXMLPointDataPtr lateral = Stage(1)->Lateral();
        // The old corners go with the other points, so the re1, re2 and re3 checked below are the
        // ones placed by choosing the file.
        lateral->Points()->DeleteAllPoints();
        BindStage(1);
        Commit("Lateral.Xray.Filename", file);
        const IXMLPicturePtr xray = lateral->Xray();
        EXPECT_TRUE(xray->HasImage());
        EXPECT_NEAR(xray->GetResolutionX(), c.ExpectX, 0.05);
        EXPECT_NEAR(xray->GetResolutionY(), c.ExpectY, 0.05);
        // world units per pixel: 2540 / dpi, the demo film's enlargement of 10 % divided out; the
        // origin at 40 % of the width and 50 % of the height
        // the X resolution places both axes: the picture lies with square pixels
        const double w = 400 * 2540.0 / c.ExpectX / 1.1, h = 300 * 2540.0 / c.ExpectX / 1.1;
        // For the 150 dpi case w is 400 * 2540 / 150 / 1.1 = 6157.6 and h is 4618.2, which puts
        // re1 at about (-2463, 2309). In the third case h is 6927.3, from the X resolution of 100;
        // the Y resolution of 120 would give 5772.7. The tolerance of 1.5 units leaves room for
        // rounding.
        const IXMLPointPtr re1 = lateral->GetPoint("re1"), re3 = lateral->GetPoint("re3");
        ASSERT_TRUE(re1 && re3);
        EXPECT_NEAR(re1->GetX(), -0.4 * w, 1.5);
        EXPECT_NEAR(re1->GetY(), 0.5 * h, 1.5);
        // re3 lies one picture width to the right of re1, and re2 one picture height below it;
        // only these distances are checked, not the remaining coordinates of the two corners.
        EXPECT_NEAR(re3->GetX() - re1->GetX(), w, 1.5);
        ASSERT_TRUE(lateral->GetPoint("re2"));
        EXPECT_NEAR(re1->GetY() - lateral->GetPoint("re2")->GetY(), h, 1.5);
    }
}

// The PNG exists and is a valid picture, so the refusal has to come from its format. The message
// must name the file, the reason and the formats that can be read, and must not be mixed up with
// the "not found" message, which the second half provokes with a path that has no file.
TEST_F(StageGrid, APictureInAFormatNotReadSaysSoAndNamesTheFormatsRead)
{
    form->TimerCommandlineParametersTimer();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString png = work.filePath("frontal.png");
    ASSERT_TRUE(image.save(png, "PNG"));
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    BindStage(1);
    Commit("Lateral.Xray.Filename", png);
    EXPECT_FALSE(lateral->Xray()->HasImage());
    const QString warning = form->Status->FMessage;
    EXPECT_TRUE(warning.contains(png)) << warning.toStdString();
    EXPECT_TRUE(warning.contains("format that Kalvo5 does not read")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("BMP (.bmp) or JPEG (.jpg, .jpeg)")) << warning.toStdString();
    EXPECT_FALSE(warning.contains("not found")) << warning.toStdString();

    // A BMP that is not there is still not found.
    Commit("Lateral.Xray.Filename", work.filePath("missing.bmp"));
    EXPECT_EQ(form->Status->FMessage, QString("The picture \"%1\" is not found").arg(work.filePath("missing.bmp")));
}

// A BMP whose bytes are no picture: one message box, however often it is tried, and
// no digitizing offered on it; a readable picture in its place offers it again.
TEST_F(StageGrid, AnUnreadablePictureIsToldOnceAndNotOfferedForDigitizing)
{
    form->TimerCommandlineParametersTimer();
    const QString broken = work.filePath("broken.bmp");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two letters are the signature every BMP starts with, but the rest is no usable header.
    // The file exists and has the right extension, so the failure comes only when the picture is
    // decoded.
    f.write(QByteArray("BM") + QByteArray(200, '\x7f'));
    f.close();
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    lateral->Points()->DeleteAllPoints();
    BindStage(1);
    // Messages recorded earlier are dropped, so the count of one below belongs to this commit
    // alone, and the later check that it is still one proves that the second attempt was silent.
    prompter.ClearRecords();
    Commit("Lateral.Xray.Filename", broken);
    EXPECT_FALSE(lateral->Xray()->HasImage());
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Kind, MKError);
    EXPECT_TRUE(prompter.Messages[0].Text.contains(broken)) << prompter.Messages[0].Text.toStdString();
    EXPECT_FALSE(form->Action("DigitizeStartAction")->isEnabled());
    EXPECT_FALSE(form->CanStartDigitizing());

    // Loading the patient's pictures again tries it again, and says nothing more.
    form->LoadStageImages(false);
    EXPECT_EQ(prompter.Messages.size(), 1u);
    EXPECT_FALSE(form->CanStartDigitizing());

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(broken, "BMP"));
    // The path to be read again is the one already in the field. Going by way of another name
    // makes the second commit a real change of the value, and the picture then has to load
    // although the same path failed before.
    Commit("Lateral.Xray.Filename", work.filePath("other.bmp"));
    Commit("Lateral.Xray.Filename", broken);
    EXPECT_TRUE(lateral->Xray()->HasImage());
    EXPECT_TRUE(form->CanStartDigitizing());
}

TEST_F(StageGrid, ALockedResolutionChangeRescalesBothDirections)
{
    form->TimerCommandlineParametersTimer();
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    ASSERT_TRUE(lateral->Xray()->HasImage());
    // Both directions start from a known 100, so the commit of 200 means a factor of exactly two.
    // World units per pixel are inversely proportional to the resolution, which is why the
    // coordinates are halved and not doubled.
    lateral->Xray()->SetResolutionX(100);
    lateral->Xray()->SetResolutionY(100);
    BindStage(1);
    // A precondition: the Y resolution follows the X resolution only while the aspect ratio is
    // locked.
    ASSERT_TRUE(form->Action("EditLockAspectRatioAction")->isChecked());
    Commit("Lateral.Xray.ResolutionX", "200");
    EXPECT_DOUBLE_EQ(lateral->Xray()->GetResolutionY(), 200);
    // The demo's "s" at (1212, -1212), halved in both directions.
    EXPECT_EQ(PointText(lateral, "s"), "606,-606");
    EXPECT_EQ(Grid()->Values(Grid()->FindRow("Lateral.Xray.ResolutionY")), "200");
}

TEST_F(StageGrid, ALockedResolutionFromZeroLeavesTheOtherAlone)
{
    form->TimerCommandlineParametersTimer();
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    // From an old value of zero there is no ratio to carry over: 200 / 0 gives no factor for the Y
    // resolution, so Y has to keep its 100 even though the aspect ratio is locked. The new X is
    // still accepted.
    lateral->Xray()->ChildNode("ResolutionX")->SetText("0");
    lateral->Xray()->SetResolutionY(100);
    BindStage(1);
    Commit("Lateral.Xray.ResolutionX", "200");
    EXPECT_DOUBLE_EQ(lateral->Xray()->GetResolutionY(), 100);
    EXPECT_DOUBLE_EQ(lateral->Xray()->GetResolutionX(), 200);
}

TEST_F(StageGrid, AnOldScaleThatIsNoNumberKeepsTheEditAndClosesTheChange)
{
    form->TimerCommandlineParametersTimer();
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    // An empty old enlargement leaves nothing to compute a factor from. The new value is kept all
    // the same, the landmarks stay where they were, and the status line says that they were not
    // rescaled.
    lateral->Xray()->ChildNode("Enlargement")->SetText("");
    const QString s = PointText(lateral, "s");
    BindStage(1);
    // Cleared just before the commit, so that the flag checked at the end was set by this edit,
    // which must count as a change even without a rescaling.
    form->Modified = false;
    Commit("Lateral.Xray.Enlargement", "10");
    EXPECT_EQ(lateral->Xray()->ChildText("Enlargement"), "10");
    EXPECT_EQ(PointText(lateral, "s"), s);
    EXPECT_TRUE(form->Status->FMessage.contains("not rescaled")) << form->Status->FMessage.toStdString();
    EXPECT_TRUE(form->Modified);
}

// The arch model is asserted to have no image, and its points must come through an enlargement
// edit untouched, whereas the lateral photo's enlargement has to move the photo landmarks. Each
// set is compared as whole XML, so a change in a single point is enough to be seen.
TEST_F(StageGrid, EnlargementsWithoutImage)
{
    const IXMLPointDataPtr arch = Stage(1)->UpperArch();
    ASSERT_TRUE(arch && !arch->Model()->HasImage());
    const IXMLPointsPtr archPoints = arch->Points();
    const QString archBefore = archPoints->XML();
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    const QString photoBefore = lateral->PhotoPoints()->XML();
    ASSERT_FALSE(lateral->PhotoPoints()->GetHashKeys().isEmpty());
    BindStage(1);
    // The enlargement lies in a folded part of the tree; its row has to be brought into the grid
    // before a text can be committed to it.
    Reveal(arch->Model()->ChildNode("Enlargement"));
    Commit("UpperArch.Model.Enlargement", "10");
    EXPECT_EQ(archPoints->XML(), archBefore);
    Reveal(lateral->Photo()->ChildNode("Enlargement"));
    Commit("Lateral.Photo.Enlargement", "10");
    EXPECT_NE(lateral->PhotoPoints()->XML(), photoBefore);
}

// The photo's landmarks are rescaled with its enlargement; the simulations that start
// from them follow at once, so that what is shown and saved is what a reopen computes.
TEST_F(StageGrid, ThePhotosEnlargementRecomputesTheSimulationsAsAReopenWould)
{
    const IXMLSimulationsPtr sims = Patient()->Simulations();
    const auto list = sims->ChildrenAs<IXMLSimulation>();
    ASSERT_GE(list.size(), 2);
    std::map<QString, QStringList> before;
    for (const IXMLSimulationPtr& sim : list) {
        // Kept by simulation number and not by node, because the reopened document has simulation
        // nodes of its own. The landmarks must not be empty, or the comparisons below would hold
        // without showing anything.
        before[sim->No()] = PhotoLandmarks(sim);
        ASSERT_FALSE(before[sim->No()].isEmpty());
    }
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    BindStage(1);
    Reveal(lateral->Photo()->ChildNode("Enlargement"));
    Commit("Lateral.Photo.Enlargement", "10");
    ASSERT_EQ(lateral->Photo()->ChildText("Enlargement"), "10");

    std::map<QString, QStringList> edited;
    for (const IXMLSimulationPtr& sim : list) {
        edited[sim->No()] = PhotoLandmarks(sim);
        // The simulations of stage 1 start from the rescaled photo.
        if (sim->GetReference1() == "1") {
            EXPECT_NE(edited[sim->No()], before[sim->No()]) << "simulation " << sim->No().toStdString();
        }
    }

    const QString saved = work.filePath("enlarged.k4xd");
    ASSERT_TRUE(form->SavePatientAs(saved));
    ASSERT_TRUE(form->LoadPatientDocument(saved));
    form->LoadPatientFile(QString());
    // Fetched anew from the patient, as the list from the start of the test still points at the
    // simulations of the document before the reload.
    const auto reopened = Patient()->Simulations()->ChildrenAs<IXMLSimulation>();
    ASSERT_EQ(reopened.size(), list.size());
    for (const IXMLSimulationPtr& sim : reopened)
        EXPECT_EQ(PhotoLandmarks(sim), edited[sim->No()]) << "simulation " << sim->No().toStdString();
}

TEST_F(StageGrid, ALandmarkCoordinateRecomputes)
{
    const IXMLPointDataPtr lateral = Stage(1)->Lateral();
    const IXMLPointPtr calculated = lateral->CalculatedPoints()->ChildAs<IXMLPoint>("Point");
    const QString before = calculated->ChildText("X");
    // The probe for a recomputation: the first calculated point loses its X. It is expected back
    // with its old text although "go" moves by 10, so the probe has to be a point that does not
    // depend on that coordinate.
    calculated->ChildNode("X")->SetText("");
    calculated->Update();
    BindStage(1);
    Reveal(lateral->Points()->GetPoint("go")->ChildNode("X"));
    const QString x = QString::number(lateral->GetPoint("go")->GetX() + 10, 'f', 0);
    Commit("Lateral.Points.Point.go.X", x);
    EXPECT_EQ(calculated->ChildText("X"), before);
}

// A landmark or articulator edit leaves the patient, its variables included, as
// recomputing the current view's variables once more after its own whole
// recomputation would: the grid shows the new value and the variable grid the
// values that moved with it.
TEST_F(StageGrid, ARecomputingEditLeavesTheVariablesAsAFurtherRecomputationWould)
{
    // The node and the value are functions, not ready values, because the cases share one patient
    // and run one after the other. Each reads the stage as it is at its turn, so a coordinate is
    // moved by 40 from its current place and the commit is a real change.
    struct TCase {
        int stage;
        const char* key;
        IXMLNodePtr (*node)(const IXMLStagePtr&);
        QString (*value)(const IXMLStagePtr&);
    };
    const TCase cases[] = {
        {1, "Lateral.Points.Point.go.X",
         [](const IXMLStagePtr& s) { return s->Lateral()->Points()->GetPoint("go")->ChildNode("X"); },
         [](const IXMLStagePtr& s) { return QString::number(s->Lateral()->GetPoint("go")->GetX() + 40, 'f', 0); }},
        {1, "Lateral.Points.Point.pg.Y",
         [](const IXMLStagePtr& s) { return s->Lateral()->Points()->GetPoint("pg")->ChildNode("Y"); },
         [](const IXMLStagePtr& s) { return QString::number(s->Lateral()->GetPoint("pg")->GetY() - 40, 'f', 0); }},
        {2, "Articulator.MidlineShift",
         [](const IXMLStagePtr& s) { return s->Articulator()->ChildNode("MidlineShift"); },
         [](const IXMLStagePtr&) { return QStringLiteral("1"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key);
        const IXMLStagePtr s = Stage(c.stage);
        ASSERT_TRUE(s && s->Lateral() && s->Lateral()->GetVariables());
        BindStage(c.stage);
        const QString key = c.key;
        Reveal(c.node(s));
        const QString value = c.value(s);
        const QString variablesBefore = s->Lateral()->GetVariables()->XML();
        Commit(key, value);
        EXPECT_EQ(Grid()->Values(Grid()->FindRow(key)), value);
        // The two landmark edits have to move some variable, which shows that the comparison
        // further down is about something. For the midline shift no such change is demanded.
        if (key.startsWith("Lateral.")) {
            EXPECT_NE(s->Lateral()->GetVariables()->XML(), variablesBefore);
        }
        // A precondition for the comparison below: the stage has to be one of the columns of the
        // variable view.
        ASSERT_TRUE(form->VariableView->Headings().contains(s->Identifier()));
        // The patient as the commit left it is compared with the patient after the points, the
        // stage and the current variables are recomputed by hand, in that order. Equal XML means
        // the edit had already brought everything to its final state; a value that still lagged
        // one step behind would differ.
        const QString committed = Patient()->XML();
        s->Lateral()->Points()->Update();
        s->Update(form->Definitions.PredefinedStructures);
        form->UpdateCurrentVariables();
        EXPECT_EQ(Patient()->XML(), committed);
    }
}

TEST_F(StageGrid, AFilterOfTheShownPictureRepaintsIt)
{
    form->TimerCommandlineParametersTimer();
    const IXMLPicturePtr xray = Stage(1)->Lateral()->Xray();
    ASSERT_TRUE(xray->HasImage());
    ASSERT_EQ(form->GetAnalysisViewName(), "Lateral");
    // Creates the "Filters" node in the X-ray together with the children the schema gives it, so
    // that there is an "Invert" row to reveal and edit.
    form->Definitions.PatientSchema.CreateChildTree(form->Definitions.PatientSchema.InsertNode(xray, "Filters"), nullptr);
    BindStage(1);
    Reveal(xray->ChildNode("Filters")->ChildNode("Invert"));
    const QPoint centre(form->MainView->width() / 2, form->MainView->height() / 2);
    const QColor plain = form->MainView->grabFramebuffer().pixelColor(centre);
    Commit("Lateral.Xray.Filters.Invert", "True");
    const QColor inverted = form->MainView->grabFramebuffer().pixelColor(centre);
    EXPECT_EQ(xray->ChildNode("Filters")->ChildText("Invert"), "True");
    // Inverting maps a channel value v to 255 - v, so a red of 100 has to become 155, give or take
    // 3. One pixel is enough, as long as the middle of the view lies on the picture and not on a
    // tracing.
    EXPECT_NEAR(inverted.red(), 255 - plain.red(), 3) << plain.name().toStdString();
    EXPECT_EQ(form->Status->FMessage, "");
}

TEST_F(StageGrid, ArticulatorSettingsRecompute)
{
    ASSERT_TRUE(Stage(2)->Articulator());
    const IXMLPointPtr calculated = Stage(2)->Lateral()->CalculatedPoints()->ChildAs<IXMLPoint>("Point");
    const QString before = calculated->ChildText("X");
    // The same probe as for a landmark coordinate, this time on stage 2, which has the
    // articulator: the emptied X comes back only if changing the midline shift recomputes the
    // stage.
    calculated->ChildNode("X")->SetText("");
    calculated->Update();
    BindStage(2);
    Reveal(Stage(2)->Articulator()->ChildNode("MidlineShift"));
    Commit("Articulator.MidlineShift", "1");
    EXPECT_EQ(Stage(2)->Articulator()->ChildText("MidlineShift"), "1");
    EXPECT_EQ(calculated->ChildText("X"), before);
}

TEST_F(StageGrid, RegimenAndType)
{
    BindStage(1);
    // The name is written to the stage and the handler called directly, without going through the
    // grid. A name that no loaded regimen has must not leave the selector without a regimen: it
    // falls back to "Complete".
    Stage(1)->SetRegimenName("No such regimen");
    form->SndValueListEditorValueChanged("Regimen", "No such regimen");
    ASSERT_TRUE(form->PS->Regimen);
    EXPECT_EQ(form->PS->Regimen->GetAttribute("Id"), "Complete");
    // the pick list offers the loaded regimens
    EXPECT_EQ(Offered("Regimen"), form->Definitions.Regimens->RegimenNames);

    BindStage(2);
    form->Modified = false;
    Commit("Type", "GP");
    EXPECT_EQ(Stage(2)->StageType(), "GP");
    EXPECT_TRUE(form->Modified);
}

// ---- pick lists -------------------------------------------------------------

TEST_F(StageGrid, StagePickLists)
{
    // The first stage offers just the two types MA and MS, and a later stage offers the others
    // without these two.
    BindStage(1);
    EXPECT_EQ(Offered("Type"), QStringList({"MA", "MS"}));
    BindStage(2);
    const QStringList types = Offered("Type");
    EXPECT_FALSE(types.contains("MA"));
    EXPECT_FALSE(types.contains("MS"));
    EXPECT_TRUE(types.contains("GP"));
    // while digitizing the schema's lists stay
    BindStage(1);
    form->PS->State = SDigitize;
    EXPECT_TRUE(Offered("Type").contains("TA"));
    // All nine numbers are offered, including those of the stages that exist, because the list is
    // not narrowed while digitizing.
    EXPECT_EQ(Offered("No").size(), 9);
}

TEST_F(StageGrid, SimulationPickLists)
{
    // Renumbering frees number 3 and takes 4, and the copied stage becomes a stage 3 that serves
    // as second reference. Simulation 2 is therefore offered its own number and the free ones, but
    // not 1 and 4. Neither reference list offers the stage chosen as the other reference: 3 is
    // absent from the first and 1 from the second.
    Simulation(3)->SetNo("4");
    IXMLNodePtr third = Patient()->Stages()->AppendCopy(Stage(2));
    std::dynamic_pointer_cast<IXMLStage>(third)->SetNo("3");
    Simulation(2)->GetReference2Node()->SetText("3");
    BindSimulation(2);
    EXPECT_EQ(Offered("No"), QStringList({"2", "3", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(Offered("Reference1"), QStringList({"1", "2"}));
    EXPECT_EQ(Offered("Reference2"), QStringList({"None", "2", "3"}));
    EXPECT_EQ(Offered("TreatmentScenario"), QStringList({"Standard", "Activator", "MultiBand", "Individual"}));
    // The scenarios depend on the simulation that is bound: number 1 has just the standard one,
    // and number 4, the former number 3, has the two surgical ones.
    BindSimulation(1);
    EXPECT_EQ(Offered("TreatmentScenario"), QStringList({"Standard"}));
    BindSimulation(4);
    EXPECT_EQ(Offered("TreatmentScenario"), QStringList({"Ortho+Surgical", "Surgical"}));
}

// ---- periods ----------------------------------------------------------------

TEST_F(StageGrid, ForcedAgesArePeriods)
{
    struct TCase {
        const char* Value;
        bool Ok;
        const char* Message;
    };
    const TCase cases[] = {
        {"5:06", true, ""},
        {"5:13", false, "Invalid period, max 12 months (format: ##:##)"},
        {"x", false, "Invalid period (format: ##:##)"},
        {"5:x", false, "Invalid period (format: ##:##)"},
        {"Adult", true, ""},
        {"", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        prompter.ClearRecords();
        // Starts as true and is passed by reference: the handler has to set it to false to refuse
        // a value, and leaves it alone for one it accepts.
        bool ok = true;
        form->SndValueListEditorCheckValue("ForcedSkeletalAge", c.Value, ok);
        EXPECT_EQ(ok, c.Ok);
        if (c.Ok) {
            EXPECT_TRUE(prompter.Messages.empty());
        } else {
            ASSERT_EQ(prompter.Messages.size(), 1u);
            EXPECT_EQ(prompter.Messages[0].Text, c.Message);
            EXPECT_EQ(prompter.Messages[0].Caption, "Error");
        }
    }
    // through the grid, "Adult" and an empty text are taken as they stand
    BindStage(1);
    for (const char* value : {"Adult", ""}) {
        prompter.ClearRecords();
        Commit("ForcedDentalAge", value);
        EXPECT_EQ(Stage(1)->ChildText("ForcedDentalAge"), value);
        EXPECT_TRUE(prompter.Messages.empty());
    }
}

TEST_F(StageGrid, RefusedValuesLeaveTheSavedDocumentAsItWas)
{
    // Saved once before the edits, so that both sides of the comparison were written by the same
    // form. The second save must then give the same bytes, which it can only do if no refused
    // value, nor any trace of one, has reached the document.
    form->FileSaveActionExecute();
    QFile saved(demo);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    BindStage(1);
    for (const char* value : {"5:13", "x", "7:99"}) {
        SCOPED_TRACE(value);
        prompter.ClearRecords();
        Commit("ForcedSkeletalAge", value);
        // The field was empty before, so a refused text has to leave it empty; each refusal also
        // shows exactly one message.
        EXPECT_EQ(Stage(1)->ChildText("ForcedSkeletalAge"), "");
        EXPECT_EQ(prompter.Messages.size(), 1u);
    }
    form->FileSaveActionExecute();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
}

// ---- row selection and picture choice -----------------------------------------

TEST_F(StageGrid, ALandmarkRowArmsTheFixerAndACornerDoesNot)
{
    BindStage(1);
    form->PS->ImageView = IVXray;
    // The fixer is armed for landmarks of a normal group only, so "go" has to belong to one for
    // the check to mean anything.
    ASSERT_TRUE(form->PS->IsFromNormalGroup("go"));
    const IXMLPointsPtr points = Stage(1)->Lateral()->Points();
    Reveal(points->GetPoint("go"));
    Grid()->SetRow(Grid()->RowOfNode(points->GetPoint("go")));
    // Selecting the row only starts a 300 ms timer and notes the point and the fixer mode. Here
    // the timer is still running, and moving on to the "Date" row has to stop it before it fires.
    EXPECT_TRUE(form->FixerTimer.isActive());
    EXPECT_EQ(form->FixerTimer.interval(), 300);
    EXPECT_EQ(form->FixerPointName, "go");
    EXPECT_EQ(form->FixerType, MVFixer);
    // the schema's hint becomes the help text
    Grid()->SetRow(Grid()->FindRow("Date"));
    EXPECT_FALSE(form->FixerTimer.isActive());
    EXPECT_EQ(form->Status->FHelp, "Date of the stage");
    // "re1" is a corner of the picture and not a landmark, so its row must leave the timer stopped
    // although it is a point in the same set.
    Reveal(points->GetPoint("re1"));
    Grid()->SetRow(Grid()->RowOfNode(points->GetPoint("re1")));
    EXPECT_FALSE(form->FixerTimer.isActive());
    // a row without a help text takes the previous row's away ...
    EXPECT_EQ(form->Status->FHelp, "");
    // ... but leaves a hint standing, as the end of a walk shows one before selecting its group
    form->SetStatusHint("End of point sequence");
    Grid()->SelectNode(points);
    EXPECT_EQ(form->Status->FHint, "End of point sequence");
    EXPECT_EQ(form->Status->ShownText(), "End of point sequence");
}

TEST_F(StageGrid, APhotoForAnotherViewIsLoadedWithTheHint)
{
    form->TimerCommandlineParametersTimer();
    const QString file = MakeImage("Face.JPG", 120, 160, 96);
    BindStage(1);
    const IXMLPicturePtr photo = Stage(1)->Frontal()->Photo();
    Reveal(photo->ChildNode("Filename"));
    Grid()->SetRow(Grid()->RowOfNode(photo->ChildNode("Filename")));
    // The edit button opens a modal dialog and does not return until it is closed. The call is
    // queued beforehand and runs in the dialog's own event loop, where it can inspect the dialog
    // and answer it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        EXPECT_EQ(dialog->nameFilters(), QStringList({"Image File (*.jpg *.bmp)", "JPEG Image File (*.jpg)",
                                                       "Bitmap Image File (*.bmp)"}));
        // Canonical paths are compared, so that a symbolic link or a relative part in either path
        // makes no difference.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
                  QDir(UsersFolder() + "/Pictures/Photo").canonicalPath());
        ChooseFiles(*dialog, {file});
        // QFileDialog declares accept() as protected, so it is invoked by name through the
        // meta-object system. The cancelled run below can call reject() directly, since that is
        // public in QDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form->SndValueListEditorEditButtonClick();
    EXPECT_EQ(photo->GetFilename(), file);
    EXPECT_TRUE(photo->HasImage());
    EXPECT_EQ(form->Status->FHint, "Photo file selected for view different than current view");
    EXPECT_TRUE(form->Modified);

    // cancelled: nothing changes, but the hint still shows
    form->SetStatusMessage("");
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            static_cast<QDialog*>(dialog)->reject();
    });
    form->SndValueListEditorEditButtonClick();
    EXPECT_EQ(photo->GetFilename(), file);
    EXPECT_EQ(form->Status->FHint, "Photo file selected for view different than current view");
}

// ---- fold state and simulations ---------------------------------------------------

TEST_F(StageGrid, FoldStateAfterLoading)
{
    // The fold state is asked of the nodes themselves, so no stage has to be bound to the grid
    // first. In the lateral set the X-ray is open, while the photo, the points and the variables
    // are folded.
    const IXMLStagePtr s = Stage(1);
    EXPECT_TRUE(TValueListEditorExt::Expanded(s->CDS()));
    EXPECT_TRUE(TValueListEditorExt::Expanded(s->Lateral()));
    EXPECT_TRUE(TValueListEditorExt::Expanded(s->Lateral()->Xray()));
    EXPECT_FALSE(TValueListEditorExt::Expanded(s->Lateral()->Photo()));
    EXPECT_FALSE(TValueListEditorExt::Expanded(s->Lateral()->Points()));
    EXPECT_FALSE(TValueListEditorExt::Expanded(s->Lateral()->ChildNode("Variables")));
    EXPECT_FALSE(TValueListEditorExt::Expanded(s->Frontal()));
    EXPECT_TRUE(TValueListEditorExt::Expanded(s->UpperArch()->Model()));
    // the growth simulation shows only its general data
    const IXMLSimulationPtr growth = Simulation(1);
    ASSERT_EQ(growth->GetSimulationType(), "Growth");
    for (const char* g : {"Orthopaedics", "Surgery", "ArchChange", "ToothAdjustment", "LipAdjustment"})
        EXPECT_FALSE(TValueListEditorExt::Expanded(growth->ChildNode(g))) << g;
    EXPECT_TRUE(TValueListEditorExt::Expanded(growth->ChildNode("GeneralData")));
}

TEST_F(StageGrid, SimulationTypeChangesResetTheScenario)
{
    // Unfolded names the groups that have to be open after the change of type; those left out have
    // to be folded. For "Surgical" that means "Orthopaedics" and "LipAdjustment" are closed.
    struct TCase {
        const char* Type;
        const char* Scenario;
        const char* Period;
        std::vector<const char*> Unfolded;
    };
    const TCase cases[] = {
        {"Surgical", "Ortho+Surgical", "18", {"GeneralData", "Surgery", "ArchChange", "ToothAdjustment"}},
        {"Growth", "Standard", "24", {"GeneralData"}},
    };
    const QStringList groups = {"GeneralData", "Orthopaedics", "Surgery", "ArchChange", "ToothAdjustment",
                                "LipAdjustment"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        const IXMLSimulationPtr sim = Simulation(2);
        // Each case starts again from an "Ortho" simulation with the "Activator" scenario, so that
        // neither the expected scenario nor the type is already in place when the type is
        // committed.
        sim->SetSimulationType("Ortho");
        sim->GetTreatmentScenarioNode()->SetText("Activator");
        // Without its lateral set the simulation has no result; finding the set again after the
        // commit proves that it has run.
        sim->RemoveChild(sim->ChildNode("Lateral"));
        BindSimulation(2);
        Commit("Type", c.Type);
        EXPECT_EQ(sim->GetTreatmentScenario(), c.Scenario);
        EXPECT_EQ(sim->ChildNode("GeneralData")->ChildText("Period"), c.Period);
        EXPECT_TRUE(sim->ChildNode("Lateral")) << "the simulation runs again";
        for (const QString& g : groups) {
            const bool unfolded = std::find_if(c.Unfolded.begin(), c.Unfolded.end(),
                                               [&](const char* u) { return g == u; }) != c.Unfolded.end();
            EXPECT_EQ(TValueListEditorExt::Expanded(sim->ChildNode(g)), unfolded) << g.toStdString();
        }
        // the grid shows the new fold state
        EXPECT_EQ(Grid()->RootNode(), sim);
        // The period row can only be found if "GeneralData" is unfolded, which both types require,
        // and if the grid still shows this simulation.
        EXPECT_GE(Grid()->FindRow("GeneralData.Period"), 0);
    }
}

TEST_F(StageGrid, ChoosingAScenarioCopiesItsValues)
{
    const IXMLSimulationPtr sim = Simulation(2);
    sim->GetTreatmentScenarioNode()->SetText("Standard");
    // Both values differ from those of "Activator", so the 24 and the 20 read after the commit
    // must have been copied from the scenario.
    sim->ChildNode("GeneralData")->SetChildText("Period", "5");
    sim->ChildNode("Orthopaedics")->SetChildText("MaxSagInhib", "0");
    BindSimulation(2);
    Commit("TreatmentScenario", "Activator");
    EXPECT_EQ(sim->ChildNode("GeneralData")->ChildText("Period"), "24");
    EXPECT_EQ(sim->ChildNode("Orthopaedics")->ChildText("MaxSagInhib"), "20");
    EXPECT_EQ(sim->ChildNode("Orthopaedics")->ChildText("MandSagStim"), "2");

    // the later of two scenarios of one Id counts
    const IXMLNodePtr scenarios = form->Environment->ChildNode("Simulation")->ChildNode("TreatmentScenarios");
    const IXMLNodePtr second = scenarios->AddChild("TreatmentScenario");
    second->SetAttribute("Id", "Activator");
    second->AddChild("GeneralData")->AddChild("Period")->SetText("30");
    // Back to "Standard" first, so that "Activator" is a change again and its values are copied a
    // second time, now with two entries of that Id. The period becomes 30 from the later entry,
    // while the 20 of the earlier entry does not return.
    Commit("TreatmentScenario", "Standard");
    Commit("TreatmentScenario", "Activator");
    EXPECT_EQ(sim->ChildNode("GeneralData")->ChildText("Period"), "30");
    // values the later one does not name stay as the user left them
    EXPECT_EQ(sim->ChildNode("Orthopaedics")->ChildText("MaxSagInhib"), "0");
}

TEST_F(StageGrid, ReferencesRebuildOrRerunTheSimulation)
{
    const IXMLSimulationPtr sim = Simulation(2);
    ASSERT_EQ(sim->GetReference1(), "1");
    const QString fromStage1 = PointText(sim->Lateral(), "n");
    BindSimulation(2);
    // Another first reference means another starting stage, so the simulation is rebuilt and "n"
    // has to move away from where stage 1 had put it.
    Commit("Reference1", "2");
    ASSERT_TRUE(sim->Lateral());
    EXPECT_NE(PointText(sim->Lateral(), "n"), fromStage1);
    EXPECT_GE(Grid()->FindRow("Reference1"), 0);

    // a second reference reruns the simulation on the sets it has
    const IXMLPointPtr n = sim->Lateral()->GetPoint("n");
    const QString rerun = PointText(sim->Lateral(), "n");
    // Moves the simulated "n" to the origin as a probe: a rerun computes it afresh, so it must not
    // be at 0,0 after the second reference is committed.
    n->SetXY(0, 0);
    Commit("Reference2", "1");
    EXPECT_EQ(sim->GetReference2(), "1");
    EXPECT_NE(PointText(sim->Lateral(), "n"), "0,0");
    // Cleared again, as the reference edits came before: the flag has to be set by the description
    // alone, a text that is merely stored.
    form->Modified = false;
    Commit("Description", "Rerun");
    EXPECT_TRUE(form->Modified);
}
