/*
 * Runs the patient search on small folders of files and checks what it finds, lists, copies and
 * logs. The patients are made from the demo document by replacing pieces of its text. TSearch
 * holds the source and destination folders and the search thread: a test puts files in, sets
 * criteria and calls Run, which scans for file names and then serves the thread until it ends. The
 * results are read from the thread only after that, and WriteLogs comes last, as it writes out
 * what the run collected.
 */
#include "BatchFixture.h"
#include "FindPatients.h"

#include "PointDataIntf.h"
#include "Stage.h"
#include "Variable.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray Demo() { return ReadAll(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd")); }

// The demo patient with another sex and a forced skeletal age on its first stage
// (recorded on the day of the stage, so the age is exactly that).
QByteArray Patient(const char* sex, const char* skeletalAge)
{
    // The edits depend on the demo's exact spelling, so each is checked: if the demo changes, the
    // test says so instead of searching an unaltered patient.
    QByteArray doc = Demo();
    EXPECT_TRUE(doc.contains("<Sex>Male</Sex>"));
    doc.replace("<Sex>Male</Sex>", QByteArray("<Sex>") + sex + "</Sex>");
    const qsizetype at = doc.indexOf("<ForcedSkeletalAge/>");
    EXPECT_GE(at, 0);
    return doc.replace(at, qsizetype(strlen("<ForcedSkeletalAge/>")),
                       QByteArray("<ForcedSkeletalAge>") + skeletalAge + "</ForcedSkeletalAge>");
}

QByteArray WithoutStages(const char* sex)
{
    QByteArray doc = Patient(sex, "7:6");
    const qsizetype from = doc.indexOf("<Stages>"), to = doc.indexOf("</Stages>");
    EXPECT_TRUE(from >= 0 && to > from);
    // Cuts from the opening tag through the closing one, and the skeletal age set above goes with
    // it. Only the sex remains to tell these patients apart.
    return doc.replace(from, to + qsizetype(strlen("</Stages>")) - from, "<Stages/>");
}

// The demo's first-stage "Overjet" as the search computes it.
double DemoOverjet()
{
    // Computed once and shared. Tests use the value as an exact bound, so it has to come from the
    // same recomputation as in the search, down to the last bit.
    static const double v = [] {
        TBatchPatient p;
        p.Load(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"));
        p.UpgradeAndRecompute(BatchDefinitions());
        return p.Patient->GetStage(1)->Lateral()->GetVariables()->GetVariable("Overjet")->GetRealValue();
    }();
    return v;
}

// A source tree of patients and a destination folder.
struct TSearch {
    // Declared before the thread, so that the folders are removed only after it is destroyed.
    QTemporaryDir source, destination;
    TFindThread thread{BatchDefinitions()};
    QStringList listed;
    TSearch()
    {
        thread.PauseMs = 0;
        thread.SourcePath = source.path();
        thread.DestinationPath = destination.path();
        // With no receiver object Qt calls the lambda directly in the emitting thread, so listed
        // may be read only once the run has ended. It captures this, so a TSearch must stay where
        // it was built.
        QObject::connect(&thread, &TFindThread::Listed, [this](const QString& line) { listed << line; });
    }
    QString Put(const QString& name, const QByteArray& bytes) const
    {
        WriteAll(source.filePath(name), bytes);
        return source.filePath(name);
    }
    QString Copied(const QString& name) const { return destination.filePath(name); }
    void Run()
    {
        // Fills Filenames, the list the thread works through, and so has to come before the start.
        thread.Scan();
        ASSERT_TRUE(RunToEnd(thread));
    }
};

} // namespace

TEST(FindPatients, ScanTakesExactExtensionInSortedOrder)
{
    TSearch s;
    // The content is no patient document: Scan goes by names alone.
    const QString b = s.Put("b.k4xd", "x"), a = s.Put("sub/a.k4xd", "x");
    s.Put("C.K4XD", "x");
    s.Put("d.k4xd.bak", "x");
    const QString a0 = s.Put("a.k4xd", "x");
    // A link back to the source folder; a scan that followed it would meet the same files again
    // and again.
    ASSERT_TRUE(QFile::link(s.source.path(), s.source.filePath("sub/loop")));
    EXPECT_EQ(s.thread.Scan(), 3);
    EXPECT_EQ(s.thread.Filenames, QStringList({a0, b, a}));
}

TEST(FindPatients, DefaultCriteriaTakeFemalesFromSevenAndAHalfBelowEightAndAHalf)
{
    TSearch s;
    // 7:6 is 7 years and 6 months, 7.5, and the lower bound counts as inside; 8:6 is 8.5, and the
    // upper bound does not.
    const QString p75 = s.Put("p75.k4xd", Patient("Female", "7:6"));
    s.Put("p85.k4xd", Patient("Female", "8:6"));
    // The sex is compared with regard to case.
    s.Put("lower.k4xd", Patient("female", "7:6"));
    s.Put("male.k4xd", Patient("Male", "7:6"));
    s.Put("adult.k4xd", Patient("Female", "Adult"));
    s.Put("nostages.k4xd", WithoutStages("Female"));
    s.Run();
    EXPECT_EQ(s.thread.FoundFilenames, QStringList({p75}));
    EXPECT_EQ(s.listed, QStringList({p75}));
    EXPECT_EQ(ReadAll(s.Copied("p75.k4xd")), ReadAll(p75));
    EXPECT_FALSE(QFileInfo::exists(s.Copied("p85.k4xd")));

    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
    s.thread.WriteLogs(when);
    const QString header = BatchLogHeader("Kalvo5Find", when);
    EXPECT_EQ(LogLines(s.Copied(kFindLogName)), QStringList({header, p75}));
    // The variable dump was not asked for, so this log has its header only.
    EXPECT_EQ(LogLines(s.Copied(kFindVariablesLogName)), QStringList({header}));
}

TEST(FindPatients, CriteriaTable)
{
    const double v = DemoOverjet();
    struct TCase {
        const char* name;
        std::function<void(TFindThread&)> criteria;
        // Names without folder or extension, in the sorted order of the scan.
        QStringList found;
    } cases[] = {
        {"adult", [](TFindThread& t) { t.SkeletalAgeAdult = true; }, {"adult"}},
        {"overjet from the lower bound",
         [v](TFindThread& t) {
             // The sex stays at its default, so the male is left out. The others share the demo's
             // overjet v, except the patient without stages, who has none. From v to v + 1 takes v
             // in; from v - 1 to v does not.
             t.UseSkeletalAge = false;
             t.UseOverjet = true;
             t.OverjetFrom = v;
             t.OverjetTo = v + 1;
         },
         {"adult", "p75"}},
        {"overjet below the upper bound",
         [v](TFindThread& t) {
             t.UseSkeletalAge = false;
             t.UseOverjet = true;
             t.OverjetFrom = v - 1;
             t.OverjetTo = v;
         },
         {}},
        {"sex alone", [](TFindThread& t) { t.UseSkeletalAge = false; }, {"adult", "nostages", "p75"}},
        {"chronological age",
         [](TFindThread& t) {
             // Only the skeletal age was edited, so both females with stages keep the demo's
             // chronological age, which lies between 9 and 9.2.
             t.UseSkeletalAge = false;
             t.UseChronologicalAge = true;
             t.ChronologicalAgeFrom = 9;
             t.ChronologicalAgeTo = 9.2;
         },
         {"adult", "p75"}},
        {"male", [](TFindThread& t) { t.Sex = "Male"; }, {"male"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new search for each case starts again from the default criteria and an empty
        // destination.
        TSearch s;
        s.Put("p75.k4xd", Patient("Female", "7:6"));
        s.Put("adult.k4xd", Patient("Female", "Adult"));
        s.Put("male.k4xd", Patient("Male", "7:6"));
        s.Put("nostages.k4xd", WithoutStages("Female"));
        c.criteria(s.thread);
        s.Run();
        QStringList found;
        for (const QString& f : s.thread.FoundFilenames)
            found << QFileInfo(f).completeBaseName();
        EXPECT_EQ(found, c.found);
    }
}

TEST(FindPatients, VariableDumpKeepsWhatPassedBeforeAFailedTest)
{
    TSearch s;
    s.Put("p75.k4xd", Patient("Female", "7:6"));
    s.Put("male.k4xd", Patient("Male", "7:6"));
    s.thread.UseVariableDump = true;
    s.thread.UseOverjet = true;
    // Above the overjet that both patients have, so nobody can be found.
    s.thread.OverjetFrom = DemoOverjet() + 1;
    s.thread.OverjetTo = DemoOverjet() + 2;
    s.Run();
    EXPECT_TRUE(s.thread.FoundFilenames.isEmpty());
    // The female's skeletal age passed; the male failed before any value was tested.
    EXPECT_EQ(s.thread.FoundVariables, QStringList({QLocale().toString(7.5, 'g', 15)}));
    s.thread.WriteLogs(QDateTime::currentDateTime());
    EXPECT_EQ(LogLines(s.Copied(kFindVariablesLogName)).mid(1), s.thread.FoundVariables);
    EXPECT_EQ(LogLines(s.Copied(kFindLogName)).size(), 1);
}

TEST(FindPatients, ExistingCopyStaysAndALoadErrorIsListedAndPassedOver)
{
    TSearch s;
    const QString damaged = s.Put("a-damaged.k4xd", "<Patient><MainData>");
    // A 9 put before the version number makes it higher than the program's own.
    const QString later = s.Put("b-later.k4xd", QByteArray(Patient("Female", "7:6")).replace("<Version>", "<Version>9"));
    const QString p75 = s.Put("p75.k4xd", Patient("Female", "7:6"));
    // Takes the name in the destination beforehand, so that the copy of p75 meets an existing
    // file.
    WriteAll(s.Copied("p75.k4xd"), "kept");
    const QString q75 = s.Put("q75.k4xd", Patient("Female", "7:6"));
    // a name the file system holds but no QString path reaches
    const QByteArray bad = QFile::encodeName(s.source.path()) + "/r\xff.k4xd";
    // If open fails it returns -1, and close(-1) fails too, so one assertion covers both calls.
    ASSERT_EQ(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The temporary folder's removal goes by QString paths, which miss the name.
    const auto removeBad = qScopeGuard([&] { ::unlink(bad.constData()); });
    s.Run();
    ASSERT_EQ(s.listed.size(), 4);
    EXPECT_TRUE(s.listed[0].startsWith(damaged + " (load error: ")) << s.listed[0].toStdString();
    EXPECT_TRUE(s.listed[1].startsWith(later + " (load error: ")) << s.listed[1].toStdString();
    EXPECT_TRUE(s.listed[1].contains("later than this program's")) << s.listed[1].toStdString();
    // found is said only of what was copied: the file there may be another patient
    EXPECT_EQ(s.listed.mid(2), QStringList({p75 + " (not copied: same name)", q75}));
    // Found means that the criteria were met, whether or not the copy was made.
    EXPECT_EQ(s.thread.FoundFilenames, QStringList({p75, q75}));
    EXPECT_EQ(ReadAll(s.Copied("p75.k4xd")), "kept");
    s.thread.WriteLogs(QDateTime::currentDateTime());
    const QStringList log = LogLines(s.Copied(kFindLogName));
    EXPECT_EQ(log.mid(1, 4), s.listed);
    // The name that cannot be read is not listed during the run; the log gives it after the listed
    // lines, with its bad byte written out as \xFF.
    EXPECT_EQ(log.mid(5), QStringList({s.source.path() + "/r\\xFF.k4xd (skipped: its name is not valid UTF-8)"}));
}

TEST(FindPatients, CopyThatFailsIsListedAsSuch)
{
    TSearch s;
    const QString p75 = s.Put("p75.k4xd", Patient("Female", "7:6"));
    // This folder is never created, so the copy fails for another reason than a name already
    // taken.
    s.thread.DestinationPath = s.destination.filePath("gone");
    s.Run();
    ASSERT_EQ(s.listed.size(), 1);
    EXPECT_TRUE(s.listed[0].startsWith(p75 + " (not copied: ")) << s.listed[0].toStdString();
    EXPECT_NE(s.listed[0], p75 + " (not copied: same name)");
    EXPECT_EQ(s.thread.FoundFilenames, QStringList({p75}));
}

TEST(FindPatients, DestinationMustExist)
{
    QTemporaryDir dir;
    EXPECT_THROW(CheckDestinationPath(""), EKalvoError);
    EXPECT_THROW(CheckDestinationPath(dir.filePath("missing")), EKalvoError);
    WriteAll(dir.filePath("file"), "x");
    EXPECT_THROW(CheckDestinationPath(dir.filePath("file")), EKalvoError);
    EXPECT_NO_THROW(CheckDestinationPath(dir.path()));
}

TEST(FindPatients, NumbersReadInTheUsersLocale)
{
    // Holds the default in force now. The default locale is shared by the whole process and is put
    // back at the end, so that later tests do not read numbers the German way.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(StrToFloatLocale("7,5"), 7.5);
    EXPECT_DOUBLE_EQ(StrToFloatLocale("-1"), -1);
    QLocale::setDefault(QLocale::c());
    EXPECT_DOUBLE_EQ(StrToFloatLocale("8.5"), 8.5);
    try {
        StrToFloatLocale("7,5x");
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'7,5x' is not a valid floating point value");
    }
    EXPECT_THROW(StrToFloatLocale(""), EConvertError);
    QLocale::setDefault(before);
}

TEST(FindPatients, LinksNeitherLeadOutOfTheTreeNorCarryTheLogsElsewhere)
{
    TSearch s;
    QTemporaryDir outside;
    const QString far = outside.filePath("far.k4xd");
    WriteAll(far, Patient("Female", "7:6"));
    // The target is a patient who meets the criteria, so only the link can keep it out of the
    // count.
    ASSERT_TRUE(QFile::link(far, s.source.filePath("near.k4xd")));
    const QString p75 = s.Put("p75.k4xd", Patient("Female", "7:6"));
    EXPECT_EQ(s.thread.Scan(), 1);
    EXPECT_EQ(s.thread.Filenames, QStringList({p75}));

    const QString precious = outside.filePath("precious.txt");
    WriteAll(precious, "precious");
    // Both log names are taken by links: this one leads to an existing file, the next to one that
    // does not exist and that writing through the link would create.
    ASSERT_TRUE(QFile::link(precious, s.Copied(kFindLogName)));
    ASSERT_TRUE(QFile::link(outside.filePath("new.log"), s.Copied(kFindVariablesLogName)));
    // Started without Run, as the scan was already made above.
    ASSERT_TRUE(RunToEnd(s.thread));
    EXPECT_EQ(s.thread.FoundFilenames, QStringList({p75}));
    EXPECT_THROW(s.thread.WriteLogs(QDateTime::currentDateTime()), EFileError);
    EXPECT_EQ(ReadAll(precious), "precious");
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("new.log")));
}
