// The add/remove-structures dialog on its own, over a small patient and a regimen
// of its own whose optional groups carry every form of "Copy".

#include "AnalysisRegistry.h"
#include "DigitizerStructureDlg.h"
#include "Patient.h"
#include "Prompter.h"
#include "Stage.h"
#include "Stages.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The landmarks are out of order on purpose: g2 stands before n and s, and g1 comes last, so a
// reordering shows. No group of the regimen names z.
const char* const kPatient = R"xml(<Patient><Stages><Stage><No>1</No><Type>MA</Type><Regimen>Fixture</Regimen>
<Lateral><Points>
<Point Id="z"><X>1</X><Y>1</Y></Point>
<Point Id="g2"><X>6</X><Y>6</Y></Point>
<Point Id="n"><X>1000</X><Y>2000</Y></Point>
<Point Id="s"><X>0</X><Y>0</Y></Point>
<Point Id="g1"><X>5</X><Y>5</Y></Point>
</Points><PhotoPoints><Point Id="prn"><X>300</X><Y>400</Y></Point></PhotoPoints></Lateral>
</Stage></Stages></Patient>)xml";

// Only groups with Attr="Skip" are offered in the dialog, so Main does not appear in it. The
// points of Added try the forms of Copy in turn: base with offsets, offsets alone, base alone, a
// base the patient lacks, an unreadable offset, and no Copy at all.
const char* const kRegimen = R"xml(<Regimen Id="Fixture"><PointSequences>
<PointSequence Id="Lateral">
  <Group Id="Main"><Point>n</Point><Point>s</Point></Group>
  <Group Id="Present" Attr="Skip"><Point>g1</Point><Point>g2</Point></Group>
  <Group Id="Added" Attr="Skip">
    <Point Copy="n(100,-50)">a1</Point>
    <Point Copy="(30,40)">a2</Point>
    <Point Copy="n">a3</Point>
    <Point Copy="missing(5,6)">a4</Point>
    <Point Copy="n(1,x)">a5</Point>
    <Point>a6</Point>
  </Group>
</PointSequence>
<PointSequence Id="photo.Lateral">
  <Group Id="Nose" Attr="Skip"><Point Copy="photo.prn(10,20)">photo.pn</Point></Group>
</PointSequence>
</PointSequences><Drawings/></Regimen>)xml";

// Gives each test its own regimen folder and patient document, so that landmarks removed or added
// in one test do not reach the next.
class DigitizerStructureDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterAnalysisClasses();
        QFile f(folder.filePath("RegimenFixture.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kRegimen);
        // Closing writes the buffered text to disk before the folder is read for regimens.
        f.close();
        regimens = std::make_unique<TXMLRegimens>(folder.path());
        RegisterPatientRoot(doc);
        doc.LoadFromXML(QByteArray(kPatient));
        analysis = doc.Root<IXMLPatient>()->Stages()->Child(0)->ChildAs<IXMLPointData>("Lateral");
        ASSERT_TRUE(analysis);
    }

    // Shows the dialog for the analysis and the image, as the window would.
    void Show(TDigitizerStructureDlg& dlg, const QString& image = "Xray")
    {
        // The tree is filled from these three when the dialog is shown, so they have to be set
        // before show().
        dlg.Regimen = regimens->GetRegimen("Fixture");
        dlg.Analysis = analysis;
        dlg.SImage = image;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    // One entry for each row, its caption followed by + when ticked and - otherwise, such as
    // "Present+".
    static QStringList Captions(const TDigitizerStructureDlg& dlg)
    {
        QStringList out;
        for (int i = 0; i < dlg.TreeView->topLevelItemCount(); ++i)
            out << dlg.TreeView->topLevelItem(i)->text(0) +
                       (TDigitizerStructureDlg::StateIndex(dlg.TreeView->topLevelItem(i)) == 1 ? "+" : "-");
        return out;
    }
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the tree widget.
    static void ClickRow(TDigitizerStructureDlg& dlg, int row)
    {
        QTreeWidgetItem* item = dlg.TreeView->topLevelItem(row);
        QTest::mouseClick(dlg.TreeView->viewport(), Qt::LeftButton, {}, dlg.TreeView->visualItemRect(item).center());
    }
    // The ids in document order, which is what a reordering changes.
    static QStringList Ids(const IXMLPointsPtr& points)
    {
        QStringList out;
        for (const IXMLNodePtr& p : points->ChildNodes())
            out << p->GetAttribute("Id");
        return out;
    }
    // A missing landmark gives a point far outside and not the origin, because a6 is really
    // expected at (0, 0).
    QPointF At(const QString& id) const
    {
        const IXMLPointPtr p = analysis->GetPoint(id);
        return p && p->GetExists() ? QPointF(p->GetX(), p->GetY()) : QPointF(-1e9, -1e9);
    }

    QTemporaryDir folder;
    std::unique_ptr<TXMLRegimens> regimens;
    TXMLDocument doc;
    IXMLPointDataPtr analysis;
    TAnsweringPrompter prompter;
    // Declared after the prompter it points to, so it is destroyed first.
    TPrompterScope scope{&prompter};
};

} // namespace

// When the offsets cannot be read both become 0, even if one of them is a number: "n(1,x)" keeps
// the base n but not the 1. Without an opening bracket the whole text is taken as the base, as in
// "n,3)".
TEST(CopyAttribute, Forms)
{
    const struct {
        QString Text, Base;
        int Dx, Dy;
        bool Valid;
    } cases[] = {
        {"n(100,-50)", "n", 100, -50, true}, {"(30,40)", "", 30, 40, true},   {"n", "n", 0, 0, true},
        {"", "", 0, 0, true},                {"n( 1 , 2 )", "n", 1, 2, true}, {"n(1,x)", "n", 0, 0, false},
        {"n(1)", "n", 0, 0, false},          {"n(1,2", "n", 0, 0, false},     {"(,)", "", 0, 0, false},
        {"n,3)", "n,3)", 0, 0, false},
    };
    for (const auto& c : cases) {
        const TCopyPosition p = ParseCopy(c.Text);
        EXPECT_EQ(p.Base, c.Base) << c.Text.toStdString();
        EXPECT_EQ(p.Dx, c.Dx) << c.Text.toStdString();
        EXPECT_EQ(p.Dy, c.Dy) << c.Text.toStdString();
        EXPECT_EQ(p.Valid, c.Valid) << c.Text.toStdString();
    }
}

TEST(CopyAttribute, EveryShippedCopyParses)
{
    const TXMLRegimens shipped(KALVO_SYSTEM_DIR "/Kalvo");
    // With no regimens found the loop would check nothing and the test would still pass.
    ASSERT_GT(shipped.GetSize(), 0);
    for (int i = 0; i < shipped.GetSize(); ++i) {
        const pugi::xml_node root = shipped.GetRegimenWithIndex(i)->Node();
        // Picks the points at any depth that carry the attribute; those without it have nothing to
        // parse.
        for (const pugi::xpath_node& n : root.select_nodes("//Point[@Copy]")) {
            const QString copy = QString::fromUtf8(n.node().attribute("Copy").value());
            EXPECT_TRUE(ParseCopy(copy).Valid) << copy.toStdString();
        }
    }
}

TEST_F(DigitizerStructureDlgTest, RemoveAndAdd)
{
    TDigitizerStructureDlg dlg;
    Show(dlg);
    EXPECT_EQ(dlg.windowTitle(), "Add/Remove Structures");
    // Present is ticked because the patient has g1 and g2. Added has none of its landmarks yet.
    EXPECT_EQ(Captions(dlg), (QStringList{"Present+", "Added-"}));
    ClickRow(dlg, 0);
    ClickRow(dlg, 1);
    EXPECT_EQ(Captions(dlg), (QStringList{"Present-", "Added+"}));
    // The clicks above only change the ticks; the landmarks are removed and added on OK.
    QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());

    EXPECT_FALSE(analysis->GetPoint("g1"));
    EXPECT_FALSE(analysis->GetPoint("g2"));
    // The base n lies at (1000, 2000), and its offsets of 100 and -50 give (1100, 1950).
    EXPECT_EQ(At("a1"), QPointF(1100, 1950));
    EXPECT_EQ(At("a2"), QPointF(30, 40));
    EXPECT_EQ(At("a3"), QPointF(1000, 2000));
    EXPECT_EQ(At("a4"), QPointF(5, 6)); // the base is missing: the offsets alone
    // The offsets of a5 are unreadable and count as 0, so it lands on n itself and a warning names
    // it.
    EXPECT_EQ(At("a5"), QPointF(1000, 2000));
    EXPECT_EQ(At("a6"), QPointF(0, 0));
    // One warning for the Copy of a5 and one for the landmarks of the group without a place.
    ASSERT_EQ(dlg.Warnings.size(), 2);
    EXPECT_TRUE(dlg.Warnings[0].contains("n(1,x)"));
    EXPECT_TRUE(dlg.Warnings[0].contains("a5"));
    // a4's base is missing and a6 has no "Copy": neither has a place, and both are named
    EXPECT_EQ(dlg.Warnings[1], "Added was added, but [a4], [a6] have no place to start from and stand at the "
                               "origin of the set. Select each row in the stage grid and click the landmark's place.");
    // the unnamed landmark first, then the sequence's order
    EXPECT_EQ(Ids(analysis->Points()), (QStringList{"z", "n", "s", "a1", "a2", "a3", "a4", "a5", "a6"}));
    EXPECT_TRUE(analysis->Points()->GetPoint("a6"));
    // The warnings are left in the dialog for its caller; no box is shown to the user.
    EXPECT_TRUE(prompter.Messages.empty());

    // shown again: the added group is ticked; unticking it removes all of its landmarks
    TDigitizerStructureDlg again;
    Show(again);
    EXPECT_EQ(Captions(again), (QStringList{"Present-", "Added+"}));
    ClickRow(again, 1);
    again.accept();
    for (const char* id : {"a1", "a2", "a3", "a4", "a5", "a6"})
        EXPECT_FALSE(analysis->GetPoint(id)) << id;
}

// For the image "Photo" the groups come from the sequence photo.Lateral. The base prn lies at
// (300, 400), so the offsets 10 and 20 give (310, 420). The regimen writes the id with the prefix
// "photo.", while the document keeps it as plain pn among the photo points.
TEST_F(DigitizerStructureDlgTest, PhotoUsesPhotoSequence)
{
    TDigitizerStructureDlg dlg;
    Show(dlg, "Photo");
    EXPECT_EQ(Captions(dlg), QStringList{"Nose-"});
    ClickRow(dlg, 0);
    dlg.accept();
    EXPECT_EQ(At("photo.pn"), QPointF(310, 420));
    EXPECT_EQ(Ids(analysis->PhotoPoints()), (QStringList{"prn", "pn"}));
    // The new landmark must not turn up among the X-ray's points as well.
    EXPECT_FALSE(analysis->Points()->GetPoint("pn"));
}

TEST_F(DigitizerStructureDlgTest, CancelAndEmpty)
{
    // The whole document is compared as text, so a change anywhere in it would show, not just one
    // to the landmarks.
    const QByteArray before = doc.SaveToXML();
    {
        TDigitizerStructureDlg dlg;
        Show(dlg);
        ClickRow(dlg, 0);
        ClickRow(dlg, 1);
        QTest::mouseClick(dlg.CancelButton, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_EQ(doc.SaveToXML(), before);
    {
        // a view the regimen has no sequence for: an empty tree, and OK changes nothing
        TDigitizerStructureDlg dlg;
        Show(dlg, "Model");
        dlg.Regimen = regimens->GetRegimen("Fixture");
        // With the analysis gone as well, FormShow is called by hand to fill the tree again, since
        // the dialog is already visible.
        dlg.Analysis = nullptr;
        dlg.FormShow();
        EXPECT_EQ(dlg.TreeView->topLevelItemCount(), 0);
        dlg.accept();
    }
    EXPECT_EQ(doc.SaveToXML(), before);
}

TEST_F(DigitizerStructureDlgTest, ReorderKeepsUnnamedInFront)
{
    const IXMLPointSequencePtr sequence = regimens->GetRegimen("Fixture")->GetPointSequence("Lateral");
    // The order runs through the groups, n and s from Main and then g1 and g2 from Present.
    // Landmarks the patient lacks, such as a1, are passed over and not created.
    TDigitizerStructureDlg::ReorderPointsBySequence(analysis->Points(), sequence);
    EXPECT_EQ(Ids(analysis->Points()), (QStringList{"z", "n", "s", "g1", "g2"}));
    // the index follows the moves
    EXPECT_EQ(analysis->Points()->GetPoint("g1")->GetX(), 5);
}
