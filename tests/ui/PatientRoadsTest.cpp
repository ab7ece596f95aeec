// Every road into a patient (New, Open, each import, the mean patient) leaves the
// window as a fresh start on the document it ends with, whatever view, picture
// kind, zoom, data set or mode was shown before.

#include "DigitizingFixture.h"
#include "FileBytes.h"
#include "ModalAnswer.h"

#include "KalvoArchive.h"
#include "PointDataIntf.h"
#include "Stage.h"
#include "VariableView.h"
#include "FileDialogChoice.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <cctype>
#include <optional>

namespace {

// What the window shows a patient with.
struct TWindowState {
    QStringList Checked;
    EAnalysisView View = AVLateral;
    EImageView Image = IVXray;
    double SignX = 0, SignY = 0, Rotation = 0, Zoom = 0;
    QStringList GridRows, GridColumns;
    QImage Pixels;
};

// Copies everything out of the window, so the result stays valid after the form is destroyed.
TWindowState StateOf(TKalvoForm& f)
{
    Settle();
    TWindowState s;
    for (QAction* a : f.findChildren<QAction*>())
        if (!a->objectName().isEmpty() && a->isCheckable() && a->isChecked())
            s.Checked << a->objectName();
    // Sorted, so that the order in which the actions were created does not count as a difference.
    s.Checked.sort();
    s.View = f.PS->AnalysisView;
    s.Image = f.PS->ImageView;
    s.SignX = f.MainView->SignX;
    s.SignY = f.MainView->SignY;
    s.Rotation = f.MainView->Rotation;
    s.Zoom = f.MainView->ZoomRatio();
    // Row 0 is left out, and so are rows without a node behind them.
    for (int r = 1; r < f.VariableView->RowCount(); ++r)
        if (const IXMLNodePtr node = f.VariableView->RowNode(r))
            s.GridRows << node->NodeName() + QLatin1Char(' ') + node->GetAttribute(QStringLiteral("Id"));
    s.GridColumns = f.VariableView->Headings();
    // RGB32 has no alpha, so only colours are compared later.
    s.Pixels = f.MainView->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    return s;
}

// The share of pixels of b that differ from a's by more than a faint shade.
double PixelsApart(const QImage& a, const QImage& b)
{
    // Images that are missing or differ in size count as wholly different. This also keeps the
    // loops within both images and the division away from zero.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A channel may differ by up to 24 of 255; 25 in a single channel marks the pixel as
            // different.
            if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                std::abs(qBlue(p) - qBlue(q)) > 24)
                ++apart;
        }
    return double(apart) / double(a.width() * a.height());
}

// Uses EXPECT throughout, so one run reports every part of the state that differs, each with its
// road.
void ExpectSameState(const TWindowState& got, const TWindowState& fresh, const std::string& road)
{
    EXPECT_EQ(got.Checked.join(' ').toStdString(), fresh.Checked.join(' ').toStdString()) << road;
    EXPECT_EQ(got.View, fresh.View) << road;
    EXPECT_EQ(got.Image, fresh.Image) << road;
    EXPECT_EQ(got.SignX, fresh.SignX) << road;
    EXPECT_EQ(got.SignY, fresh.SignY) << road;
    EXPECT_EQ(got.Rotation, fresh.Rotation) << road;
    EXPECT_DOUBLE_EQ(got.Zoom, fresh.Zoom) << road;
    EXPECT_EQ(got.GridRows, fresh.GridRows) << road;
    EXPECT_EQ(got.GridColumns.join(' ').toStdString(), fresh.GridColumns.join(' ').toStdString()) << road;
    // Half a percent may differ: in a picture of 400 by 300, which has 120000 pixels, that is
    // fewer than 600.
    EXPECT_LT(PixelsApart(got.Pixels, fresh.Pixels), 0.005) << road;
}

// A road into a patient: what the user does, through the window's own commands.
struct TRoad {
    const char* Name;
    std::function<void(TKalvoForm&, const QString& file)> Take;
    // The file it takes, from the fixture's files; empty for none.
    const char* File;
};

// Runs the command while the file dialog of that name is answered with the file and filter.
void ChooseInDialog(TKalvoForm& f, const char* command, const char* dialog, const QString& file, int filter)
{
    // Set up before the command, which does not return while the dialog is open. The references it
    // captures stay valid because the command runs within this function.
    TModalAnswer answer(QLatin1String(dialog), [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        // A negative filter leaves the one the dialog opened with.
        if (filter >= 0)
            d->selectNameFilter(d->nameFilters().value(filter));
        ChooseFiles(*d, {file});
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // still reaches the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
        // A dialog that refuses the file stays open. It is rejected after the failure is noted, or
        // the command would never return.
        if (d->isVisible()) {
            ADD_FAILURE() << dialog << " did not take " << file.toStdString();
            d->reject();
        }
    });
    f.RunCommand(f.Action(QLatin1String(command)));
    EXPECT_TRUE(answer.Done) << dialog;
}

TRoad Command(const char* name, const char* command)
{
    // The lambda keeps the pointer itself, so the command must be a string literal or live as long
    // as the table of roads. The file argument is unused.
    return {name, [command](TKalvoForm& f, const QString&) { f.RunCommand(f.Action(QLatin1String(command))); }, ""};
}

// The filter is a position in the dialog's list of name filters, counted from 0.
TRoad Import(const char* name, int filter, const char* file)
{
    return {name,
            [filter](TKalvoForm& f, const QString& chosen) {
                ChooseInDialog(f, "FileImportAction", "ImportDialog", chosen, filter);
            },
            file};
}

const TRoad kRoads[] = {
    Command("New", "FileNewAction"),
    {"Open", [](TKalvoForm& f, const QString& file) { ChooseInDialog(f, "FileOpenAction", "FileOpenDialog", file, -1); },
     "Demo.k4xd"},
    Import("k4xa", 0, "Demo.k4xa"),
    Import("kxa", 1, "Demo.kxa"),
    Import("kxd", 2, "Export.kxd"),
    Import("kio", 3, "Edge.kio"),
    Command("mean patient", "StatisticsNewAction"),
};

// What was shown before the road was taken.
struct TBefore {
    const char* Name;
    std::vector<const char*> Commands;
};

// The entries are worked through in order in one window, so each starts from where the previous
// round's road ended, not from the demo.
const TBefore kBefore[] = {
    {"lateral", {}},
    {"frontal", {"ViewFrontalAction"}},
    {"upper arch", {"ViewUpperArchAction"}},
    {"lower arch", {"ViewLowerArchAction"}},
    {"articulator, zoomed", {"ViewArticulatorAction", "ViewZoomInAction"}},
    {"photo", {"ViewPhotoAction"}},
    {"simulation current", {"ForceSimulation3Action"}},
    {"statistics", {"StatisticsNewAction"}},
};

class RoadFixture : public DigitizingFixture {
protected:
    void SetUp() override
    {
        DigitizingFixture::SetUp();
        // The picture must be in the working folder before a window loads the document's images.
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"), work.filePath("DemoXray.bmp"));
        prompter.DefaultAnswer = PBYes;
    }

    // A fresh start on the document, shown as the fixture shows windows, its pictures loaded.
    std::unique_ptr<TKalvoForm> FreshStart(const QString& file)
    {
        auto f = StartShown(file);
        // Called directly instead of waiting for the timer. The tests do the same with their own
        // window, so both sides of a comparison have gone through this step.
        f->TimerCommandlineParametersTimer();
        return f;
    }

    // The file a road takes, made from the demo where the fixtures hold none.
    QString RoadFile(const char* name, TKalvoForm& f)
    {
        const QString file = work.filePath(QLatin1String(name));
        // An empty name means a road without a file and gives an empty string. A file that is
        // already there is used as it is.
        if (QFileInfo::exists(file) || !*name)
            return *name ? file : QString();
        if (file.endsWith(".k4xa") || file.endsWith(".kxa")) {
            TKalvoArchive archive(file);
            archive.Environment = f.Environment;
            archive.PatientFolderName = "DEMO";
            archive.CreateArchive(f.Patient(), file.endsWith(".kxa") ? work.filePath("Demo.kxd") : demo);
        } else {
            // EXPECT, because GoogleTest's ASSERT can only be used in functions that return void.
            EXPECT_TRUE(QFile::copy(QStringLiteral(KALVO_TEST_DATA "/files/") + QLatin1String(name), file));
        }
        return file;
    }
};

// The parameter is mixed in here and not in RoadFixture, so plain tests can use that fixture too.
class PatientRoads : public RoadFixture, public ::testing::WithParamInterface<TRoad> {};

TEST_P(PatientRoads, EndAsAFreshStartOnTheDocumentWhateverWasShownBefore)
{
    const TRoad& road = GetParam();
    ShowDemo();
    // An ASSERT inside ShowDemo only leaves ShowDemo; this check stops the test before the form is
    // used.
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    f.TimerCommandlineParametersTimer();
    // Made before the loop, while the window still holds the demo: an archive is written from the
    // current patient, which the first road replaces.
    const QString file = RoadFile(road.File, f);
    std::optional<TWindowState> fresh;
    for (const TBefore& before : kBefore) {
        const std::string label = std::string(road.Name) + " from " + before.Name;
        for (const char* command : before.Commands)
            f.RunCommand(f.Action(QLatin1String(command)));
        // Changes left by the commands or the round before must not affect how the road starts.
        f.Modified = false;
        road.Take(f, file);
        // Read before the document is saved and a second window is opened, so neither can affect
        // it.
        const TWindowState got = StateOf(f);
        if (!fresh) {
            // The document the road ended with, started afresh beside the demo's picture.
            const QString saved = work.filePath(QStringLiteral("fresh.k4xd"));
            f.XMLPatientDoc->SaveToFile(saved);
            // Done in the first round only; later rounds are measured against the same state. The
            // second window is a temporary and is gone after this statement.
            fresh = StateOf(*FreshStart(saved));
            // Makes sure that the comparison is not between two grids that are both nearly empty.
            EXPECT_GT(fresh->GridRows.size(), 10) << label;
        }
        ExpectSameState(got, *fresh, label);
        // Only the mean patient may end in statistics mode; after any other road the flag must be
        // off, even when the statistics were shown before.
        EXPECT_FALSE(f.PS->IsStatistics && std::string(road.Name) != "mean patient") << label;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, PatientRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<TRoad>& info) {
                             // GoogleTest does not accept spaces in test names, so "mean patient"
                             // becomes "meanpatient". Road names must still differ once other
                             // characters are dropped. The cast is needed because isalnum is
                             // undefined for negative values.
                             std::string name;
                             for (const char c : std::string(info.param.Name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

using ArchiveOfTheDemo = RoadFixture;

TEST_F(ArchiveOfTheDemo, ImportGivesEachStageItsOwnPictureNamedWithSlashesAndDrawsAsExported)
{
    ShowDemo();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    f.TimerCommandlineParametersTimer();
    // The state before the export is the measure for the window after the import.
    const TWindowState exported = StateOf(f);
    const QString archive = work.filePath("Exported.k4xa");
    ChooseInDialog(f, "FileExportAction", "ExportDialog", archive, 0);
    ASSERT_TRUE(QFileInfo::exists(archive));
    ChooseInDialog(f, "FileImportAction", "ImportDialog", archive, 0);
    // The first message is read only when the check fails, and then the list is not empty.
    ASSERT_TRUE(prompter.Messages.empty()) << prompter.Messages[0].Text.toStdString();
    const QByteArray picture = FileBytes(work.filePath("DemoXray.bmp"));
    QStringList names;
    for (const IXMLStagePtr& stage : f.Patient()->Stages()->ChildrenAs<IXMLStage>()) {
        const QString name = stage->Lateral()->Xray()->GetFilename();
        EXPECT_FALSE(name.contains('\\')) << name.toStdString();
        EXPECT_TRUE(name.endsWith("/Stage" + stage->No() + "/DemoXray.bmp")) << name.toStdString();
        // Compared byte by byte with the original, so a picture that was converted on the way
        // would fail.
        EXPECT_EQ(FileBytes(name), picture) << name.toStdString();
        EXPECT_TRUE(stage->Lateral()->Xray()->HasImage()) << name.toStdString();
        names << name;
    }
    const qsizetype stages = names.size();
    EXPECT_GE(stages, 2);
    names.removeDuplicates();
    // Two stages sharing one file would shrink the list here, for instance from 2 names to 1.
    EXPECT_EQ(names.size(), stages) << "each stage its own copy";
    // The saved document names them so too.
    EXPECT_FALSE(FileBytes(f.PatientFilename()).contains("\\Stage"));
    ExpectSameState(StateOf(f), exported, "imported");
}

} // namespace
