#include "BatchFixture.h"
#include "ImportFolder.h"
#include "KalvoExporter.h"
#include "Point.h"
#include "Stage.h"

#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Kxd(const QByteArray& keywords)
{
    QByteArray kxd = ReadAll(FilesData("Export.kxd"));
    EXPECT_TRUE(kxd.contains("<Keywords>export</Keywords>"));
    return kxd.replace("<Keywords>export</Keywords>", keywords);
}

QByteArray Kio() { return ReadAll(FilesData("Edge.kio")); }

// A folder tree to convert, built file by file.
struct TTree {
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    void Put(const QString& name, const QByteArray& bytes) const { WriteAll(Path(name), bytes); }
    // The run over the tree, without pauses unless asked for.
    std::unique_ptr<TImportThread> Run(int pauseMs = 0) const
    {
        auto thread = std::make_unique<TImportThread>(BatchDefinitions());
        thread->PauseMs = pauseMs;
        thread->ScanImportFolder(dir.path());
        EXPECT_TRUE(RunToEnd(*thread));
        return thread;
    }
};

QString Keywords(const QString& file)
{
    TLoadedPatient p(file);
    return p.patient->Maindata()->ChildText(QStringLiteral("Keywords"));
}

QString Version(const QString& file)
{
    TLoadedPatient p(file);
    return p.patient->ChildNode(QStringLiteral("Properties"))->ChildText(QStringLiteral("Version"));
}

} // namespace

TEST(ImportFolder, ScanFindsWhatWaitsInSortedOrderWithExactExtensions)
{
    TTree t;
    t.Put("a.kxd", Kxd("<Keywords/>"));
    t.Put("a.k4xd", "<Patient/>");
    t.Put("b.kxd", Kxd("<Keywords/>"));
    t.Put("b.kio", Kio());
    t.Put("C.KXD", Kxd("<Keywords/>"));
    t.Put("D.KIO", Kio());
    t.Put("e.kxd.bak", "x");
    t.Put("sub/z/c.kio", Kio());
    t.Put("sub/a.kxd", Kxd("<Keywords/>"));
    t.Put("0.kio", Kio());
    QStringList kio, kxd;
    ScanImportFolder(t.dir.path(), kio, kxd);
    EXPECT_EQ(kxd, QStringList({t.Path("b.kxd"), t.Path("sub/a.kxd")}));
    EXPECT_EQ(kio, QStringList({t.Path("0.kio"), t.Path("b.kio"), t.Path("sub/z/c.kio")}));
}

TEST(ImportFolder, ScanEndsInALinkLoopAndSeesEachFileOnce)
{
    TTree t;
    t.Put("a/x.kio", Kio());
    ASSERT_TRUE(QFile::link(t.dir.path(), t.Path("a/up")));
    ASSERT_TRUE(QFile::link(t.Path("a"), t.Path("a/self")));
    QStringList kio, kxd;
    ScanImportFolder(t.dir.path(), kio, kxd);
    EXPECT_EQ(kio, QStringList({t.Path("a/x.kio")}));
    EXPECT_TRUE(kxd.isEmpty());
}

namespace {

// Folders nested below root until their path passes the system's limit, made
// and removed through folder handles, as no path reaches the deepest ones.
struct TTooDeep {
    std::vector<int> folders;
    QByteArray path;
    const QByteArray part = QByteArray(200, 'd');
    explicit TTooDeep(const QString& root)
    {
        path = QFile::encodeName(root);
        folders.push_back(::open(path.constData(), O_RDONLY | O_DIRECTORY));
        while (path.size() < PATH_MAX) {
            EXPECT_EQ(::mkdirat(folders.back(), part.constData(), 0755), 0);
            folders.push_back(::openat(folders.back(), part.constData(), O_RDONLY | O_DIRECTORY));
            path += '/' + part;
        }
        EXPECT_EQ(::close(::openat(folders.back(), "x.kxd", O_CREAT | O_WRONLY, 0644)), 0);
    }
    ~TTooDeep()
    {
        ::unlinkat(folders.back(), "x.kxd", 0);
        for (size_t i = folders.size() - 1; i > 0; --i) {
            ::close(folders[i]);
            ::unlinkat(folders[i - 1], part.constData(), AT_REMOVEDIR);
        }
        ::close(folders.front());
    }
};

} // namespace

TEST(ImportFolder, EveryEntryTheScanPassesOverIsLoggedWithWhyAndNoNameForgesALine)
{
    TTree t;
    t.Put("a.kxd", Kxd("<Keywords/>"));
    // a line break in a name, which the log must not take for the end of a line
    t.Put("new\nline.kxd", Kxd("<Keywords/>"));
    const QByteArray root = QFile::encodeName(t.dir.path());
    const QByteArray bad = root + "/bad\xff.kxd";
    ASSERT_EQ(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The temporary folder's removal goes by QString paths, which miss the name.
    const auto removeBad = qScopeGuard([&] { ::unlink(bad.constData()); });
    ASSERT_EQ(::mkfifo((root + "/fifo.kxd").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(t.Path("a.kxd"), t.Path("link.kxd")));
    QDir().mkpath(t.Path("deep"));
    const TTooDeep deep(t.Path("deep"));

    auto thread = t.Run();
    EXPECT_EQ(thread->FilenamesImported, QStringList({t.Path("a.kxd"), t.Path("new\nline.kxd")}));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    thread->WriteLog(t.dir.path(), when);
    EXPECT_EQ(LogLines(t.Path(kImportLogName)),
              QStringList({BatchLogHeader("Kalvo5Import", when), t.Path("a.kxd") + " (imported)",
                           t.Path("new\\nline.kxd") + " (imported)",
                           t.Path("bad\\xFF.kxd") + " (skipped: its name is not valid UTF-8)",
                           QFile::decodeName(deep.path) + " (skipped: its path is longer than 4095 bytes)",
                           t.Path("fifo.kxd") + " (skipped: not a regular file)",
                           t.Path("link.kxd") + " (skipped: a link, not followed)"}));
}

TEST(ImportFolder, TreeConvertsWithMarkersVersionsAndLog)
{
    TTree t;
    t.Put("a.kxd", Kxd("<Keywords/>"));
    t.Put("a.k4xd", "<Patient/>");
    t.Put("b.kio", Kio());
    t.Put("b.kxd", Kxd("<Keywords>ortho</Keywords>"));
    t.Put("c.kxd", Kxd("<Keywords/>"));
    t.Put(QString::fromUtf8("S\u00f8ren/d.kio"), Kio());
    QStringList listed;
    auto thread = std::make_unique<TImportThread>(BatchDefinitions());
    thread->PauseMs = 0;
    // The fixture's pictures are nowhere; the notes on their frames are another test's.
    QObject::connect(thread.get(), &TImportThread::Listed, [&](const QString& line) {
        if (!line.startsWith(' '))
            listed << line;
    });
    EXPECT_EQ(thread->ScanImportFolder(t.dir.path()), 4);
    ASSERT_TRUE(RunToEnd(*thread));

    const QString d = t.Path(QString::fromUtf8("S\u00f8ren/d.kio"));
    // Every ".kxd" first; b.kio then finds b.k4xd made and is passed over without a line.
    EXPECT_EQ(listed, QStringList({t.Path("b.kxd") + " (imported)", t.Path("c.kxd") + " (imported)",
                                   d + " (imported)"}));
    EXPECT_EQ(ReadAll(t.Path("a.k4xd")), "<Patient/>");
    EXPECT_EQ(Keywords(t.Path("b.k4xd")), "2005import,ortho");
    EXPECT_EQ(Keywords(t.Path("c.k4xd")), "2005import");
    EXPECT_EQ(Version(t.Path("c.k4xd")), "3.6");
    const QString dTarget = ChangeFileExt(d, ".k4xd");
    EXPECT_EQ(Keywords(dTarget), "2000import,trial, first");
    EXPECT_EQ(Version(dTarget), "3.4");
    // The converted 2000 file was recomputed: its first stage has its chronological age.
    TLoadedPatient converted(dTarget);
    EXPECT_FALSE(converted.patient->GetStage(1)->CDS()->ChildText("ChronologicalAge").isEmpty());

    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    thread->WriteLog(t.dir.path(), when);
    const QStringList log = LogLines(t.Path(kImportLogName));
    EXPECT_EQ(log, QStringList({BatchLogHeader("Kalvo5Import", when), t.Path("b.kxd") + " (imported)",
                                t.Path("c.kxd") + " (imported)", d + " (imported)"}));
    EXPECT_TRUE(ReadAll(t.Path(kImportLogName)).contains("S\xf8ren/d.kio")) << "the log is Windows-1252";
    EXPECT_TRUE(QRegularExpression("^Kalvo5Import \\(.+ .+\\)$").match(log.first()).hasMatch());
}

TEST(ImportFolder, FailedFilesLeaveNothingAndAreLoggedAfterTheConverted)
{
    TTree t;
    QByteArray broken = Kio();
    broken.truncate(broken.indexOf("FRONTAL"));
    t.Put("a.kio", broken);
    t.Put("b.kio", Kio());
    // A later program's document is refused, never re-stamped.
    QByteArray later = Kxd("<Keywords/>");
    t.Put("c.kxd", later.replace("<Version>2.9</Version>", "<Version>9.0</Version>"));
    t.Put("d.kxd", "<Patient><MainData>");
    auto thread = t.Run();
    EXPECT_FALSE(QFileInfo::exists(t.Path("a.k4xd")));
    EXPECT_FALSE(QFileInfo::exists(t.Path("c.k4xd")));
    EXPECT_FALSE(QFileInfo::exists(t.Path("d.k4xd")));
    EXPECT_TRUE(QFileInfo::exists(t.Path("b.k4xd")));
    EXPECT_EQ(thread->FilenamesImportError, QStringList({t.Path("c.kxd"), t.Path("d.kxd"), t.Path("a.kio")}));
    ASSERT_EQ(thread->ImportErrors.size(), 3);
    EXPECT_TRUE(thread->ImportErrors[2].contains("line")) << thread->ImportErrors[2].toStdString();
    thread->WriteLog(t.dir.path(), QDateTime::currentDateTime());
    // Each failed file with the reason it failed, in the log as in the dialog's list.
    const QStringList expected{t.Path("b.kio") + " (imported)",
                               t.Path("c.kxd") + " (import error)", "    " + thread->ImportErrors[0],
                               t.Path("d.kxd") + " (import error)", "    " + thread->ImportErrors[1],
                               t.Path("a.kio") + " (import error)", "    " + thread->ImportErrors[2]};
    EXPECT_EQ(LogLines(t.Path(kImportLogName)).mid(1), expected);
    EXPECT_TRUE(thread->ImportErrors[0].contains("9.0")) << thread->ImportErrors[0].toStdString();
    // The next run tries the failed files again.
    QStringList kio, kxd;
    ScanImportFolder(t.dir.path(), kio, kxd);
    EXPECT_EQ(kio, QStringList({t.Path("a.kio")}));
}

namespace {

// A run whose write of a marked patient fails, as a full disk would make it.
class TFailingMarkedWrite : public TImportThread {
public:
    using TImportThread::TImportThread;
    int Writes = 0;

protected:
    void SaveImportedPatient(const IXMLPatientPtr& Patient, const QString& file) override
    {
        ++Writes;
        if (Patient->Maindata()->ChildText("Keywords").contains("import"))
            throw EFileError("disk full");
        TImportThread::SaveImportedPatient(Patient, file);
    }
};

} // namespace

TEST(ImportFolder, AFileThatFailsLateLeavesNoTargetForLaterRunsToSkip)
{
    TTree t;
    t.Put("b.kio", Kio());
    TFailingMarkedWrite thread(BatchDefinitions());
    thread.PauseMs = 0;
    thread.ScanImportFolder(t.dir.path());
    ASSERT_TRUE(RunToEnd(thread));
    EXPECT_GE(thread.Writes, 1);
    EXPECT_EQ(thread.FilenamesImportError, QStringList({t.Path("b.kio")}));
    EXPECT_EQ(thread.ImportErrors, QStringList({"disk full"}));
    EXPECT_FALSE(QFileInfo::exists(t.Path("b.k4xd")));
}

TEST(ImportFolder, StopEndsAfterTheFileInHand)
{
    TTree t;
    for (int i = 0; i < 10; ++i)
        t.Put(QStringLiteral("f%1.kxd").arg(i), Kxd("<Keywords/>"));
    TImportThread thread(BatchDefinitions());
    thread.PauseMs = 0;
    thread.ScanImportFolder(t.dir.path());
    int listed = 0;
    QObject::connect(&thread, &TImportThread::Listed, [&](const QString& line) {
        // The notes under a file on its pictures are no files of their own.
        if (!line.startsWith(' ') && ++listed == 3)
            thread.requestInterruption();
    });
    ASSERT_TRUE(RunToEnd(thread));
    EXPECT_EQ(thread.FilenamesImported.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(t.Path("f3.k4xd")));
    thread.WriteLog(t.dir.path(), QDateTime::currentDateTime());
    EXPECT_EQ(LogLines(t.Path(kImportLogName)).size(), 4);
}

TEST(ImportFolder, MainThreadServesEventsBetweenFiles)
{
    TTree t;
    for (int i = 0; i < 10; ++i)
        t.Put(QStringLiteral("f%1.kxd").arg(i), Kxd("<Keywords/>"));
    TImportThread thread(BatchDefinitions());
    thread.ScanImportFolder(t.dir.path());
    int ticks = 0;
    int ticksAtLastFile = -1;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    QObject::connect(&thread, &TImportThread::Listed, [&] { ticksAtLastFile = ticks; });
    int firstTicks = -1;
    QObject::connect(&thread, &TImportThread::Progress, [&](int position) {
        if (position == 1)
            firstTicks = ticks;
    });
    timer.start();
    ASSERT_TRUE(RunToEnd(thread));
    EXPECT_EQ(thread.FilenamesImported.size(), 10);
    // Nine pauses lie between the first file and the last: the timer fired in them.
    EXPECT_GT(ticksAtLastFile - firstTicks, 9);
}

TEST(ImportFolder, MarkerOnKeywords)
{
    struct TCase {
        const char* before;
        bool present;
        const char* after;
    } cases[] = {{"", true, "2005import"}, {"ortho", true, "2005import,ortho"}, {"", false, "2005import"}};
    for (const TCase& c : cases) {
        TNewPatient p;
        const IXMLMaindataPtr md = p.patient->Maindata();
        if (!c.present && md->KeywordsNode())
            md->RemoveChild(md->KeywordsNode());
        else if (c.present)
            md->SetChildText("Keywords", c.before, true);
        AddImportMarker(p.patient, "2005import", &PatientSchema());
        EXPECT_EQ(md->ChildText("Keywords"), c.after) << c.before;
    }
}

TEST(ImportFolder, LinksInAForeignTreeNeitherLeadOutNorAreWrittenThrough)
{
    TTree t;
    QTemporaryDir outside;
    const QString precious = outside.filePath("precious.txt");
    WriteAll(precious, "precious");
    WriteAll(outside.filePath("far.kxd"), Kxd("<Keywords/>"));
    t.Put("c.kio", Kio());
    // A dangling link where the converted patient would go, one to a file outside
    // the tree, and the log's name pointing at a file the user can write.
    const QString farTarget = outside.filePath("made-outside.k4xd");
    ASSERT_TRUE(QFile::link(farTarget, t.Path("c.k4xd")));
    ASSERT_TRUE(QFile::link(outside.filePath("far.kxd"), t.Path("far.kxd")));
    ASSERT_TRUE(QFile::link(precious, t.Path(kImportLogName)));

    auto thread = t.Run();
    EXPECT_FALSE(QFileInfo::exists(farTarget));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("far.k4xd")));
    EXPECT_FALSE(QFileInfo::exists(t.Path("far.k4xd")));
    EXPECT_EQ(thread->FilenamesImportError, QStringList({t.Path("c.kio")}));
    EXPECT_EQ(thread->ImportErrors,
              QStringList({QStringLiteral("Cannot write \"%1\": it is a link").arg(t.Path("c.k4xd"))}));
    try {
        thread->WriteLog(t.dir.path(), QDateTime::currentDateTime());
        FAIL() << "the log was written through its link";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot write \"%1\": it is a link").arg(t.Path(kImportLogName)));
    }
    EXPECT_EQ(ReadAll(precious), "precious");
    EXPECT_TRUE(QFileInfo(t.Path(kImportLogName)).isSymLink());
}

namespace {

// The picture frame of a landmark set: its corners re1, re2, re3, whole numbers.
QList<QPoint> Frame(const IXMLPointDataPtr& set)
{
    QList<QPoint> frame;
    for (const char* id : {"re1", "re2", "re3"}) {
        const IXMLPointPtr p = set->GetPoint(QLatin1String(id));
        frame << (p ? QPoint(qRound(p->GetX()), qRound(p->GetY())) : QPoint(-1, -1));
    }
    return frame;
}

// The demo patient exported to the older generation in its own folder, the way
// another practice hands it over; with or without its X-ray beside it.
struct TDemoHandedOver {
    TTree t;
    TLoadedPatient demo{QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")};
    explicit TDemoHandedOver(bool withPicture)
    {
        TKalvoExporter(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo2000/")).ExportKalvo2005(t.Path("Demo.kxd"), demo.patient, nullptr);
        if (withPicture) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"), t.Path("DemoXray.bmp")));
        }
    }
};

// The run from another working directory, which holds a picture of the same
// name and another size: it must never be measured instead.
std::unique_ptr<TImportThread> RunElsewhere(const TTree& t, QStringList& listed)
{
    QTemporaryDir elsewhere;
    QImage decoy(40, 10, QImage::Format_Indexed8);
    decoy.setColorCount(1);
    decoy.setColor(0, qRgb(0, 0, 0));
    decoy.fill(0);
    EXPECT_TRUE(decoy.save(elsewhere.filePath("DemoXray.bmp"), "BMP"));
    const QString before = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(elsewhere.path()));
    auto thread = std::make_unique<TImportThread>(BatchDefinitions());
    thread->PauseMs = 0;
    QObject::connect(thread.get(), &TImportThread::Listed, [&](const QString& line) { listed << line; });
    thread->ScanImportFolder(t.dir.path());
    EXPECT_TRUE(RunToEnd(*thread));
    QDir::setCurrent(before);
    return thread;
}

} // namespace

// The older document measures its pictures again while it upgrades: the X-ray
// beside it gives the frame it was exported with, wherever the program runs.
TEST(ImportFolder, APictureBesideTheDocumentKeepsItsFrame)
{
    TDemoHandedOver h(true);
    QStringList listed;
    RunElsewhere(h.t, listed);
    EXPECT_EQ(listed, QStringList({h.t.Path("Demo.kxd") + " (imported)"}));
    TLoadedPatient converted(h.t.Path("Demo.k4xd"));
    const QList<QPoint> first = Frame(converted.patient->GetStage(1)->Lateral());
    EXPECT_EQ(first, Frame(h.demo.patient->GetStage(1)->Lateral()));
    EXPECT_EQ(first, QList<QPoint>({{-10455, 7727}, {-10455, -14091}, {7727, 7727}}));
    // The second stage is measured from the same 500 x 600 film: its frame has the film's proportions.
    const QList<QPoint> second = Frame(converted.patient->GetStage(2)->Lateral());
    const double width = std::hypot(second[2].x() - second[0].x(), second[2].y() - second[0].y());
    const double height = std::hypot(second[1].x() - second[0].x(), second[1].y() - second[0].y());
    EXPECT_NEAR(width / height, 500.0 / 600.0, 1e-3);
}

// Without its picture the frame stays as the document gives it, and the list says why.
TEST(ImportFolder, AMissingPictureLeavesTheFrameAndSaysSo)
{
    TDemoHandedOver h(false);
    QStringList listed;
    RunElsewhere(h.t, listed);
    ASSERT_GE(listed.size(), 2);
    EXPECT_EQ(listed.first(), h.t.Path("Demo.kxd") + " (imported)");
    EXPECT_EQ(listed[1], "    The picture \"DemoXray.bmp\" is not found beside the document or in the image folder; its "
                         "frame stays as the document gives it");
    TLoadedPatient converted(h.t.Path("Demo.k4xd"));
    EXPECT_EQ(Frame(converted.patient->GetStage(1)->Lateral()), Frame(h.demo.patient->GetStage(1)->Lateral()));
}
