/*
 * Checks TKalvoArchive from both ends: a patient and its pictures are packed into a tar file, and
 * that file is unpacked into the data folders of another settings document. Many tests build on
 * TMachines, whose Pack writes one archive from folder tree a and whose Unpack reads it with fresh
 * settings for tree b. The tar program and Python scripts list, read or make archives
 * independently of the class under test. Refusal tests look at the target tree as well as the
 * message, since a refused archive must leave nothing behind. The date clock and the save-space
 * limit outlive a test, so a test that sets one sets it back.
 */
#include "FilesFixture.h"
#include "KalvoArchive.h"

#include "Date.h"
#include "Environment.h"
#include "Picture.h"
#include "PrettyPrint.h"
#include "Prompter.h"
#include "SaveFile.h"
#include "Stage.h"
#include "StringLib.h"
#include "analysis/DemoPatient.h"

#include <QBuffer>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The settings document with the four data folders of one machine.
struct TSettings {
    // Declared before env, so it is destroyed after it: env is the root taken from this document.
    TXMLDocument doc;
    IXMLEnvironmentPtr env;
    // An empty xray means root + "/xray". The photo folder ends in a separator and the model and
    // analysis folders do not, so the archive code meets both spellings of a folder setting.
    TSettings(const QString& root, bool expert = false, const QString& xray = {})
    {
        TXMLEnvironment::RegisterRoot(doc);
        const QString x = xray.isEmpty() ? root + "/xray" : xray;
        // All three values go into one arg call, which fills the places in a single pass: a
        // percent sign inside a path is not taken for another place. %3 stands three times and
        // becomes root each time.
        doc.LoadFromXML(QStringLiteral("<Environment><Main><Mode>%1</Mode></Main><Data><XrayPath>%2</XrayPath>"
                                       "<PhotoPath>%3/photo/</PhotoPath><ModelPath>%3/model</ModelPath>"
                                       "<AnalyPath>%3/analy</AnalyPath></Data></Environment>")
                            .arg(expert ? "Expert" : "Standard", x, root));
        env = doc.Root<IXMLEnvironment>();
    }
};

// Two machines in one temporary folder: "a" packs, "b" unpacks. The patient
// of the export fixture gets pictures on machine a: stage 1's X-ray below the
// X-ray folder (with a back-slash in its rest), its photo outside every data
// folder, stage 2's X-ray without an image loaded.
struct TMachines {
    // First member on purpose: the paths, settings and files below are built from it in
    // declaration order, and it is removed only after they are gone.
    QTemporaryDir dir;
    // These are only names. The constructor creates a by writing files into it, while b stays
    // absent until an archive is unpacked, which lets tests prove a refusal by b or one of its
    // folders not existing.
    QString a = dir.filePath("a"), b = dir.filePath("b");
    TSettings settingsA{a};
    TLoadedPatient p{FilesData("Export.k4xd")};
    // Lies below a's analysis folder, so its entry is named by the rest of the path, "p/a17.k4xd".
    // The fixture never writes this file; packing takes the patient from memory and only the name
    // from here.
    QString document = a + "/analy/p/a17.k4xd";
    QString archive = dir.filePath("a17.k4xa");
    // A fixed moment in whole seconds, the resolution of a plain tar header, so the time of an
    // unpacked picture can be compared exactly.
    QDateTime pictureTime = QDateTime::fromSecsSinceEpoch(1600000000);
    // Must come before scope: the scope points at this prompter and has to end while it still
    // exists.
    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};

    TMachines()
    {
        // Both texts are ten bytes long, which is the size the listing tests expect for each
        // picture entry.
        WriteAll(a + "/xray/sub/ceph.jpg", "ceph bytes");
        WriteAll(dir.filePath("elsewhere/face.jpg"), "face bytes");
        // Set only after the content is written, as writing would move the modification time to
        // now.
        SetTime(a + "/xray/sub/ceph.jpg");
        SetTime(dir.filePath("elsewhere/face.jpg"));
        // Mixed separators on purpose: the entry name must come out with "/" alone, while the name
        // stored in the packed document keeps the back-slash of its rest.
        Picture(1, "Xray")->SetFilename(a + "/xray\\sub\\ceph.jpg");
        // A texture id other than 0 marks the picture as having an image. Packing takes only such
        // pictures, so tests add or drop an entry by setting 1 or 0.
        Picture(1, "Xray")->SetTextureId(1);
        Picture(1, "Photo")->SetFilename(dir.filePath("elsewhere/face.jpg"));
        Picture(1, "Photo")->SetTextureId(1);
        // Its texture id is not set, so this file need not exist: the picture is not packed and
        // its name passes through packing and unpacking unchanged.
        Picture(2, "Xray")->SetFilename("C:\\Kalvo\\Xray\\a17-xray.jpg");
    }
    // The body runs before the member p is destroyed, so the ids are already 0 when the pictures
    // go. It walks the stages as they are at the end, whatever the test renumbered.
    ~TMachines()
    {
        // No GL context here: the stand-in textures are dropped unreleased.
        for (const IXMLStagePtr& stage : p.patient->Stages()->ChildrenAs<IXMLStage>())
            for (const char* kind : {"Xray", "Photo"})
                stage->Lateral()->GetPicture(kind)->SetTextureId(0);
    }
    void SetTime(const QString& file)
    {
        // ReadWrite opens the file without truncating it; WriteOnly alone would empty the picture
        // whose time is being set.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(pictureTime, QFileDevice::FileModificationTime);
    }
    IXMLPicturePtr Picture(int stage, const char* kind) const
    {
        return p.patient->GetStage(stage)->Lateral()->GetPicture(kind);
    }
    // Errors of CreateArchive pass through to the caller. folderName is used for pictures outside
    // their data folder: the photo in "elsewhere" becomes "$Photo$/A17/Stage1/face.jpg".
    void Pack(const QString& folderName = "A17")
    {
        TKalvoArchive ar(archive);
        ar.Environment = settingsA.env;
        ar.PatientFolderName = folderName;
        ar.CreateArchive(p.patient, document);
    }
    // Returns the path of the document in b, also when the existing one was kept. Each call builds
    // new settings for b, so nothing a test changed in settingsA reaches the unpacking. In expert
    // mode existing files are replaced without a question.
    QString Unpack(bool expert = false, const QString& file = {})
    {
        TSettings settingsB(b, expert);
        TKalvoArchive ar(file.isEmpty() ? archive : file);
        ar.Environment = settingsB.env;
        return ar.ExtractArchive();
    }
};

// "tar -tvf" of the archive: per entry its mode, owner, size and name.
QStringList TarListing(const QString& archive)
{
    QProcess tar;
    tar.start("tar", {"--numeric-owner", "-tvf", archive});
    EXPECT_TRUE(tar.waitForFinished());
    QStringList out;
    for (const QString& line : QString::fromLatin1(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // A line such as "-rwxrwxrwx 0/0 10 2020-09-13 12:26 $Xray$/sub/ceph.jpg" splits into
        // mode, owner, size, date, time and name. Fields 3 and 4 are left out below because tar
        // prints them in the local time zone; everything from field 5 on is the name, joined again
        // in case it holds a space.
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        out << f[0] + " " + f[1] + " " + f[2] + " " + f.mid(5).join(' ');
    }
    return out;
}

QByteArray TarMember(const QString& archive, const QString& name)
{
    // With -O tar writes the member to standard output, so nothing is unpacked to disk. A name the
    // archive does not hold gives empty bytes, which then fails the caller's comparison.
    QProcess tar;
    tar.start("tar", {"-xOf", archive, name});
    EXPECT_TRUE(tar.waitForFinished());
    return tar.readAllStandardOutput();
}

// The archives a script of the test data writes, and a prompter that answers.
struct TMadeArchives {
    QTemporaryDir dir;
    // The folder does not exist yet; its path is handed to the script as the place to write to.
    QString made = dir.filePath("made");
    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};
    explicit TMadeArchives(const char* script)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a
        // void value, which a constructor does not allow.
        EXPECT_EQ(QProcess::execute("python3", {FilesData(QLatin1String(script)), made}), 0);
    }
};

} // namespace

TEST(KalvoArchive, PacksPicturesThenTheDocumentAsUstar)
{
    TMachines m;
    // The document entry takes its time from this clock. It is set back right after packing, as it
    // would otherwise hold for the tests that follow.
    SetDateClock([] { return QDate(2026, 3, 4); });
    m.Pack();
    SetDateClock({});
    const QStringList listing = TarListing(m.archive);
    const QString doc = QString::number(ReadAll(m.archive).size());
    ASSERT_EQ(listing.size(), 3) << listing.join('\n').toStdString();
    EXPECT_EQ(listing[0], "-rwxrwxrwx 0/0 10 $Xray$/sub/ceph.jpg");
    EXPECT_EQ(listing[1], "-rwxrwxrwx 0/0 10 $Photo$/A17/Stage1/face.jpg");
    // The size is left open here because it depends on the whole text of the document; only the
    // pictures have a length known beforehand.
    EXPECT_TRUE(listing[2].startsWith("-rwxrwxrwx 0/0 ")) << listing[2].toStdString();
    // The document has no folder marker such as "$Xray$": its name is relative to the analysis
    // folder.
    EXPECT_TRUE(listing[2].endsWith(" p/a17.k4xd")) << listing[2].toStdString();
    // The file ends with the two zero blocks right after the last entry.
    EXPECT_EQ(ReadAll(m.archive).size() % 512, 0);
    EXPECT_EQ(ReadAll(m.archive).right(1024), QByteArray(1024, '\0'));

    const QByteArray document = TarMember(m.archive, "p/a17.k4xd");
    // Only the folder part is replaced by its marker. The rest keeps the back-slash it was stored
    // with, although the entry itself is listed as "$Xray$/sub/ceph.jpg", so unpacking has to
    // treat both separators as equal.
    EXPECT_TRUE(document.contains("<Filename>$Xray$/sub\\ceph.jpg</Filename>"));
    EXPECT_TRUE(document.contains("<Filename>$Photo$/A17/Stage1/face.jpg</Filename>"));
    // This picture had no image, so its name is written as it stands and no entry exists for it.
    EXPECT_TRUE(document.contains("<Filename>C:\\Kalvo\\Xray\\a17-xray.jpg</Filename>"));
    // 0xF8 is the letter in Windows-1252. In UTF-8 it would be the two bytes C3 B8, which is what
    // the unpacked document must hold instead.
    EXPECT_TRUE(document.contains("S\xF8ren &amp; Co")) << "8-bit text";
    // Packing leaves the open patient's names as they were.
    EXPECT_EQ(m.Picture(1, "Xray")->GetFilename(), m.a + "/xray\\sub\\ceph.jpg");
    EXPECT_EQ(m.Picture(1, "Photo")->GetFilename(), m.dir.filePath("elsewhere/face.jpg"));
}

TEST(KalvoArchive, UnpacksIntoAnotherMachinesFolders)
{
    TMachines m;
    SetDateClock([] { return QDate(2026, 3, 4); });
    m.Pack();
    SetDateClock({});
    const QString result = m.Unpack();
    EXPECT_EQ(result, m.b + "/analy/p/a17.k4xd");
    // Standard mode asks only about files that already exist, and b is empty. A question here
    // would mean the code met its own output.
    EXPECT_TRUE(m.prompter.Questions.empty());
    EXPECT_EQ(ReadAll(m.b + "/xray/sub/ceph.jpg"), "ceph bytes");
    EXPECT_EQ(ReadAll(m.b + "/photo/A17/Stage1/face.jpg"), "face bytes");
    EXPECT_EQ(QFileInfo(m.b + "/xray/sub/ceph.jpg").lastModified(), m.pictureTime);
    // Packed under the pinned clock, the entry carries midnight local time of that date, not the
    // moment the test ran.
    EXPECT_EQ(QFileInfo(result).lastModified(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    // The mask can only be read by setting it, so it is set to 0 and put back at once. Any file
    // made in between would get too wide a mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(result).constData(), &st), 0);
    // The entries carry mode 0777, but an unpacked file gets what a newly made one would: with a
    // mask of 022 this is 0666 & ~022 = 0644, without any execute bit.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // The document is stored as UTF-8 with a byte-order mark.
    const QByteArray text = ReadAll(result);
    // The packed text is 8-bit, so the mark and the CRLF line ends show that the document was
    // rewritten while unpacking rather than copied.
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF<Patient>\r\n"));
    EXPECT_TRUE(text.contains("S\xC3\xB8ren &amp; Co"));
    EXPECT_EQ(TreeOf(m.b).filter(".kalvo").size(), 0);

    // The document on disk still holds names such as "$Xray$/sub\\ceph.jpg"; they become local
    // paths only when UpdatePictureFileNames runs on the loaded patient.
    TLoadedPatient back(result);
    EXPECT_EQ(back.patient->Maindata()->ChildText("FirstName"), QString::fromUtf8("Søren & Co"));
    TSettings settingsB(m.b);
    // This object has extracted nothing. The names are mapped from the settings and the patient
    // alone, so the step also works after the unpacking object is gone.
    TKalvoArchive ar(m.archive);
    ar.Environment = settingsB.env;
    ar.UpdatePictureFileNames(back.patient);
    auto name = [&](int no, const char* kind) {
        return back.patient->GetStage(no)->Lateral()->GetPicture(kind)->GetFilename();
    };
    // The local names are written with "/", whatever separators the archive name held.
    EXPECT_EQ(name(1, "Xray"), m.b + "/xray/sub/ceph.jpg");
    EXPECT_EQ(name(1, "Photo"), m.b + "/photo/A17/Stage1/face.jpg");
    // NativePath must leave the name as it is: it is already a path this system can open.
    EXPECT_EQ(NativePath(name(1, "Xray")), m.b + "/xray/sub/ceph.jpg");
    EXPECT_EQ(NativePath(name(1, "Photo")), m.b + "/photo/A17/Stage1/face.jpg");
    // A picture without an image kept the packing machine's name.
    EXPECT_EQ(name(2, "Xray"), "C:\\Kalvo\\Xray\\a17-xray.jpg");
}

TEST(KalvoArchive, ExistingFilesAreAskedAbout)
{
    struct TCase {
        const char* name;
        bool expert;
        std::vector<EPromptButton> answers;
        // How many questions must have been asked. An answer "to all" has to settle the document
        // too, so it costs one question although two files exist.
        size_t questions;
        bool cephReplaced, documentReplaced;
    };
    // Only the X-ray and the document exist beforehand, and they are met in archive order. In the
    // last case PBNo therefore keeps the X-ray and PBYes replaces the document.
    const TCase cases[] = {
        {"expert mode", true, {}, 0, true, true},
        {"yes to all", false, {PBYesToAll}, 1, true, true},
        {"no to all", false, {PBNoToAll}, 1, false, false},
        {"no, then yes", false, {PBNo, PBYes}, 2, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair of machines for each case, since unpacking changes b and a prompter keeps
        // its questions.
        TMachines m;
        m.Pack();
        WriteAll(m.b + "/xray/sub/ceph.jpg", QByteArray(2048, 'o'));
        WriteAll(m.b + "/analy/p/a17.k4xd", "old document");
        for (EPromptButton a : c.answers)
            m.prompter.QueueAnswer(a);
        // The kept document is still the one to open.
        EXPECT_EQ(m.Unpack(c.expert), m.b + "/analy/p/a17.k4xd");
        EXPECT_EQ(m.prompter.Questions.size(), c.questions);
        // Compares two truth values: whether the file now holds the packed bytes, and whether the
        // case says it should.
        EXPECT_EQ(ReadAll(m.b + "/xray/sub/ceph.jpg") == "ceph bytes", c.cephReplaced);
        EXPECT_EQ(ReadAll(m.b + "/analy/p/a17.k4xd") != "old document", c.documentReplaced);
        // A file that did not exist is unpacked whatever was answered.
        EXPECT_EQ(ReadAll(m.b + "/photo/A17/Stage1/face.jpg"), "face bytes");
    }
}

TEST(KalvoArchive, OverwriteQuestionText)
{
    TMachines m;
    m.Pack();
    const QString existing = m.b + "/xray/sub/ceph.jpg";
    // 12698 / 1024 = 12.4, the "12.4kB" expected below. The packed picture has 10 bytes, which
    // rounds down to "0kB".
    WriteAll(existing, QByteArray(12698, 'o'));
    // One answer is enough: the X-ray is the only file of the archive that exists in b.
    m.prompter.QueueAnswer(PBNo);
    m.Unpack();
    ASSERT_FALSE(m.prompter.Questions.empty());
    const TAnsweringPrompter::TQuestion& q = m.prompter.Questions.front();
    EXPECT_EQ(q.Buttons, PBOverwrite);
    // The dates in the question follow the default locale, so the expected text is built with the
    // same one and the test does not depend on the machine's language.
    const QLocale locale;
    const QString expected = "The folder already contains this file\n\nWould you like to replace the existing file:\n  " +
                             existing + "\n  12.4kB  " +
                             locale.toString(QFileInfo(existing).lastModified().date(), QLocale::ShortFormat) +
                             "\n\nwhith this one:\n  $Xray$/sub/ceph.jpg\n  0kB  " +
                             locale.toString(m.pictureTime.date(), QLocale::ShortFormat);
    EXPECT_EQ(q.Text.toStdString(), expected.toStdString());
}

TEST(KalvoArchive, EntryNamesOfPictures)
{
    struct TCase {
        const char* name;
        QString xrayFolder;  // relative to machine a; "=" the default
        QString picture;     // relative to machine a
        QString entry;
    };
    // The last entry name is 7 + 60 + 1 + 33 + 4 = 105 characters long, more than the 100 bytes of
    // a ustar name field, and must still be listed whole.
    const TCase cases[] = {
        {"under the folder", "=", "xray/s/ab.jpg", "$Xray$/s/ab.jpg"},
        {"folder setting with its separator", "xray/", "xray/ab.jpg", "$Xray$/ab.jpg"},
        // A name only two characters longer than the folder lies outside it.
        {"two characters longer", "xray", "xray/a", "$Xray$/A17/Stage1/a"},
        {"three characters longer", "xray", "xray/ab", "$Xray$/ab"},
        // A sibling folder whose name begins with the folder's is not inside it.
        {"sibling with a longer name", "xray", "xraya.jpg", "$Xray$/A17/Stage1/xraya.jpg"},
        {"folder in another layout", "x/ray/", "x/ray/y/z/w.jpg", "$Xray$/y/z/w.jpg"},
        {"101 characters", "=", "xray/" + QString(60, 'd') + "/" + QString(33, 'e') + ".jpg",
         "$Xray$/" + QString(60, 'd') + "/" + QString(33, 'e') + ".jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMachines m;
        if (c.xrayFolder != "=")
            m.settingsA.env->SetPropertyText("Data.XrayPath", m.a + "/" + c.xrayFolder);
        WriteAll(m.a + "/" + c.picture, "x");
        m.Picture(1, "Xray")->SetFilename(m.a + "/" + c.picture);
        // Drops the photo from the archive, leaving the X-ray and the document as the two entries
        // counted below.
        m.Picture(1, "Photo")->SetTextureId(0);
        m.Pack();
        const QStringList listing = TarListing(m.archive);
        ASSERT_EQ(listing.size(), 2);
        // TarListing joins mode, owner, size and name with single spaces, so section 3 onwards is
        // the name.
        EXPECT_EQ(listing[0].section(' ', 3), c.entry);
        EXPECT_EQ(m.Unpack().isEmpty(), false);
        // mid(7) cuts the seven characters of "$Xray$/"; what remains is the path below b's X-ray
        // folder, whatever layout that folder had on machine a.
        EXPECT_TRUE(QFileInfo::exists(m.b + "/xray/" + c.entry.mid(7))) << c.entry.toStdString();
    }
}

// A picture is read from where loading found it: a stored path of another
// machine through the data folder's search by its tail.
TEST(KalvoArchive, PictureOfAnotherMachineIsFoundAsLoadingFindsIt)
{
    // The file is found in a's X-ray folder by the tail "sub/ceph.jpg". The stored name does not
    // begin with that folder, though, so the entry is named as for a picture from outside: patient
    // folder, stage, file name.
    TMachines m;
    m.Picture(1, "Xray")->SetFilename("D:\\old\\sub\\ceph.jpg");
    m.Pack();
    EXPECT_EQ(TarListing(m.archive)[0], "-rwxrwxrwx 0/0 10 $Xray$/A17/Stage1/ceph.jpg");
    EXPECT_EQ(m.Picture(1, "Xray")->GetFilename(), "D:\\old\\sub\\ceph.jpg");
}

TEST(KalvoArchive, SameFileOnceAndDifferentFilesUnderUniqueNames)
{
    TMachines m;
    // Stage 2's X-ray is the same file as stage 1's; its photo another face.jpg.
    m.Picture(2, "Xray")->SetFilename(m.a + "/xray/sub/ceph.jpg");
    // Stage 1 spells the same file with back-slashes and stage 2 with slashes. They must be
    // recognised as one file all the same.
    m.Picture(2, "Xray")->SetTextureId(1);
    WriteAll(m.dir.filePath("other/face.jpg"), "other face");
    m.Picture(2, "Photo")->SetFilename(m.dir.filePath("other/face.jpg"));
    m.Picture(2, "Photo")->SetTextureId(1);
    m.Picture(1, "Photo")->SetFilename(m.dir.filePath("elsewhere/face.jpg"));
    // Stage 2 is renumbered 1 so that both photos would share one name.
    m.p.patient->GetStage(2)->SetNo("1");
    m.Pack();
    QStringList names;
    for (const QString& line : TarListing(m.archive))
        names << line.section(' ', 3);
    // The X-ray appears once although two stages use it. The second face.jpg would get the entry
    // name of the first, so "-2" is put before its extension rather than one picture overwriting
    // the other at unpacking.
    EXPECT_EQ(names.join(','), "$Xray$/sub/ceph.jpg,$Photo$/A17/Stage1/face.jpg,$Photo$/A17/Stage1/face-2.jpg,p/a17.k4xd");
    const QByteArray document = TarMember(m.archive, "p/a17.k4xd");
    // Both stages refer to the one entry, in the spelling of the stage that was packed first;
    // stage 2's own name had a slash after "sub".
    EXPECT_EQ(document.count("<Filename>$Xray$/sub\\ceph.jpg</Filename>"), 2);
    EXPECT_TRUE(document.contains("<Filename>$Photo$/A17/Stage1/face-2.jpg</Filename>"));
    m.Unpack();
    EXPECT_EQ(ReadAll(m.b + "/photo/A17/Stage1/face-2.jpg"), "other face");
}

TEST(KalvoArchive, PackingRefusesWhatCannotBeStoredAndRestoresNames)
{
    struct TCase {
        const char* name;
        QString folderName;
        QString picture;  // relative to machine a's X-ray folder; empty: the fixture's
        const char* message;
    };
    // The folder name becomes part of entry names, so a separator in it or an empty one is
    // refused. The last picture name has 120 + 4 = 124 characters in a single part; a ustar header
    // can split a name only at a "/", and neither side may pass its field, so it does not fit in
    // the 100 bytes for the name.
    const TCase cases[] = {
        {"folder name with a separator", "A17/..", {}, "patient folder name \"A17/..\" is not one plain"},
        {"empty folder name", "", {}, "patient folder name \"\" is not one plain"},
        {"name beyond Windows-1252", "A17", QString::fromUtf8("sub/ł.jpg"), "characters outside Windows-1252"},
        {"name component too long", "A17", QString(120, 'n') + ".jpg", "too long for an archive entry"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMachines m;
        if (!c.picture.isEmpty()) {
            WriteAll(m.a + "/xray/" + c.picture, "x");
            m.Picture(1, "Xray")->SetFilename(m.a + "/xray/" + c.picture);
        }
        // Packing works on the open patient and puts archive names into it for a while. After an
        // error both names must be back, or the user's next save would store them.
        const QString before1 = m.Picture(1, "Xray")->GetFilename(), before2 = m.Picture(1, "Photo")->GetFilename();
        try {
            m.Pack(c.folderName);
            ADD_FAILURE() << "no error";
        } catch (const EArchiveError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(m.archive));
        EXPECT_EQ(m.Picture(1, "Xray")->GetFilename(), before1);
        EXPECT_EQ(m.Picture(1, "Photo")->GetFilename(), before2);
    }
    TMachines m;
    WriteAll(m.archive, "old archive");
    // The picture still has its texture id from the fixture, so packing tries to read the missing
    // file and fails with a file error, not an archive error.
    m.Picture(1, "Xray")->SetFilename(m.a + "/xray/missing.jpg");
    EXPECT_THROW(m.Pack(), EFileError);
    // An archive that was there before survives a failed packing: the old file gives way only to a
    // complete new one.
    EXPECT_EQ(ReadAll(m.archive), "old archive");
    EXPECT_EQ(m.Picture(1, "Xray")->GetFilename(), m.a + "/xray/missing.jpg");
}

TEST(KalvoArchive, HostileArchivesAreRefusedWithNothingWritten)
{
    TMadeArchives archivesMade("make-hostile.py");
    const QString& made = archivesMade.made;
    const QStringList archives = QDir(made).entryList({"*.k4xa"}, QDir::Files, QDir::Name);
    // Guards the loop below: with a script that wrote nothing it would run zero times and pass.
    ASSERT_GE(archives.size(), 16);
    // Keyed by file name without extension. A "refuse-" archive that is not listed here must be
    // refused because an entry is not a plain relative path, the default given where the map is
    // read.
    const QMap<QString, QString> reasons{{"refuse-symlink-then-write", "it is a link"},
                                         {"refuse-hardlink", "it is a link"},
                                         {"refuse-device", "not a regular file"},
                                         {"refuse-8gib", "larger than 2 GiB"},
                                         {"refuse-big-document", "larger than 64 MiB"},
                                         {"refuse-cr-document", "larger than 64 MiB once its line ends are written"},
                                         {"refuse-truncated", "damaged or truncated"},
                                         {"refuse-cut-at-entry", "lacks its end"},
                                         {"refuse-file-then-folder", "is a file of the archive and a folder of this entry"},
                                         {"refuse-folder-then-file", "is a folder of another entry of the archive"},
                                         {"refuse-far-time", "modification time 99999999999999999 lies outside"},
                                         {"refuse-long-part", "is longer than 255 bytes"},
                                         {"refuse-many-entries", "it holds more than 10000 entries"},
                                         {"refuse-gzip", "it is compressed (gzip)"},
                                         {"refuse-bzip2", "it is compressed (bzip2)"}};
    for (const QString& name : archives) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir root;
        QDir(root.path()).mkpath("b/xray");
        // Something outside the data folders that a link might reach.
        QDir(root.path()).mkpath("outside");
        // Taken after both folders are made, so they count as present and only what the archive
        // adds would differ.
        const QStringList before = TreeOf(root.path());
        TSettings settings(root.filePath("b"), true);
        TKalvoArchive ar(made + "/" + name);
        ar.Environment = settings.env;
        if (name.startsWith("refuse-")) {
            // The part before the first dot is the key: "refuse-gzip.k4xa" is looked up as
            // "refuse-gzip".
            const QString expected = reasons.value(name.section('.', 0, 0), "not a plain relative path");
            try {
                ar.ExtractArchive();
                ADD_FAILURE() << "not refused";
            } catch (const EArchiveError& e) {
                EXPECT_TRUE(e.Message().contains(expected)) << e.Message().toStdString();
            }
            // An unchanged tree means the whole archive was judged before the first file was
            // written, including entries that come before the refused one.
            EXPECT_EQ(TreeOf(root.path()), before);
        } else if (name == "take-capital-extension.k4xa") {
            // The extension is recognised in any case but kept as written, so the path ends in
            // ".K4XD" and the text is still resaved.
            const QString document = root.filePath("b/analy/p/x.K4XD");
            EXPECT_EQ(ar.ExtractArchive(), document);
            // resaved as the program's documents are
            EXPECT_EQ(ReadAll(document), "\xEF\xBB\xBF<Patient>\r\n</Patient>\r\n");
        } else {
            EXPECT_EQ(ar.ExtractArchive(), root.filePath("b/analy/p/x.k4xd"));
        }
    }
    // This path lies outside every temporary folder, so the tree comparisons above could not
    // notice a file there.
    EXPECT_FALSE(QFileInfo::exists("/tmp/kalvo-hostile-x.jpg"));

    // Long names are read whole.
    QTemporaryDir root;
    TSettings settings(root.filePath("b"));
    TKalvoArchive ar(made + "/take-long-names.k4xa");
    ar.Environment = settings.env;
    ar.ExtractArchive();
    // "$Xray$/" and this rest make 7 + 60 + 1 + 29 + 4 = 101 characters, one more than the name
    // field of a header holds. A cut name would put the bytes elsewhere.
    EXPECT_EQ(ReadAll(root.filePath("b/xray/") + QString(60, 'd') + "/" + QString(29, 'e') + ".jpg"), "101");
    // Three parts of 90 characters and nine short ones exceed even the 100-byte name and 155-byte
    // prefix of a ustar header together.
    QString long300 = root.filePath("b/xray/") + QString(90, 'f') + "/" + QString(90, 'g') + "/" + QString(90, 'h');
    for (int i = 0; i < 9; ++i)
        long300 += "/x";
    EXPECT_EQ(ReadAll(long300 + ".jpg"), "300");

    TKalvoArchive once(made + "/take-prefix-once.k4xa");
    once.Environment = settings.env;
    once.ExtractArchive();
    // Only the leading marker stands for the data folder. The second one, deeper in the path,
    // stays an ordinary folder name.
    EXPECT_EQ(ReadAll(root.filePath("b/xray/a/$Xray$/b.jpg")), "b");
}

TEST(KalvoArchive, CharactersBeyondWindows1252BecomeReferences)
{
    // The first two letters have a Windows-1252 byte, F8 and 80. The other two do not and become
    // decimal references; the emoji is two UTF-16 units but must give one number, 128512. "<"
    // passes unchanged, so escaping markup is left to the caller.
    EXPECT_EQ(ToAnsiWithReferences(QString::fromUtf8("ø€ł😀<")), QByteArray("\xF8\x80&#322;&#128512;<"));
    // With the second argument true, letters the code page does hold are written as references
    // too: 248 and 8364 are their Unicode numbers.
    EXPECT_EQ(ToAnsiWithReferences(QString::fromUtf8("ø€"), true), QByteArray("&#248;&#8364;"));
    TLoadedPatient p(FilesData("Export.k4xd"));
    p.patient->Maindata()->SetChildText("LastName", QString::fromUtf8("Łukasz"));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TKalvoArchive::PrettyPrintNode(buffer, p.patient);
    EXPECT_TRUE(out.contains("<LastName>&#321;ukasz</LastName>"));
    EXPECT_TRUE(out.contains("<FirstName>S\xF8ren &amp; Co</FirstName>"));
    // Re-saved as UTF-8, the reference reads back as the letter.
    TXMLDocument doc;
    doc.LoadFromXML(TKalvoArchive::ResaveDocumentAsUTF8("x.k4xd", out));
    EXPECT_EQ(doc.DocumentElement()->ChildNode("MainData")->ChildText("LastName"), QString::fromUtf8("Łukasz"));
    // The file name decides: for a picture extension the same bytes come back untouched, without a
    // mark or changed line ends.
    EXPECT_EQ(TKalvoArchive::ResaveDocumentAsUTF8("x.jpg", out), out);
}

TEST(KalvoArchive, LinksInTheTargetTreeAreNeverFollowed)
{
    TMachines m;
    m.Pack();
    QDir().mkpath(m.b + "/xray");
    QDir().mkpath(m.dir.filePath("outside"));
    // A folder of the target path that is a link refuses the archive.
    ASSERT_TRUE(QFile::link(m.dir.filePath("outside"), m.b + "/xray/sub"));
    // The refusal holds in expert mode too, where replacing files needs no answer. The document's
    // folder is not made either, so the link was found before anything was written.
    EXPECT_THROW(m.Unpack(true), EArchiveError);
    EXPECT_TRUE(TreeOf(m.dir.filePath("outside")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m.b + "/analy"));
    // A target that is a link is replaced by the file, the link's target untouched.
    QFile::remove(m.b + "/xray/sub");
    // The link was removed above, not the folder it led to. A real folder takes its place so that
    // only the last part of the path is a link now.
    QDir().mkpath(m.b + "/xray/sub");
    WriteAll(m.dir.filePath("outside/victim.jpg"), "victim");
    ASSERT_TRUE(QFile::link(m.dir.filePath("outside/victim.jpg"), m.b + "/xray/sub/ceph.jpg"));
    m.Unpack(true);
    EXPECT_EQ(ReadAll(m.dir.filePath("outside/victim.jpg")), "victim");
    EXPECT_FALSE(QFileInfo(m.b + "/xray/sub/ceph.jpg").isSymLink());
    EXPECT_EQ(ReadAll(m.b + "/xray/sub/ceph.jpg"), "ceph bytes");
}

TEST(KalvoArchive, UnpackingNeedsTheDataFolders)
{
    TMachines m;
    m.Pack();
    TSettings settings(m.b);
    // One missing folder setting stops the whole unpacking before the first write, even though the
    // X-ray folder is set and its entry comes first.
    settings.env->SetPropertyText("Data.PhotoPath", "");
    TKalvoArchive ar(m.archive);
    ar.Environment = settings.env;
    try {
        ar.ExtractArchive();
        ADD_FAILURE() << "no error";
    } catch (const EArchiveError& e) {
        EXPECT_TRUE(e.Message().contains("Data.PhotoPath")) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(m.b));
}

// Relative data folders, as the default settings name them, lie beside the
// settings file, not in the working folder.
TEST(KalvoArchive, RelativeDataFoldersLieBesideTheSettingsFile)
{
    TMachines m;
    m.Pack();
    TXMLDocument doc;
    TXMLEnvironment::RegisterRoot(doc);
    doc.LoadFromXML(QStringLiteral("<Environment><Main><Mode>Standard</Mode></Main><Data><XrayPath>Pictures\\Xray"
                                   "</XrayPath><PhotoPath>Pictures/Photo</PhotoPath><ModelPath>Pictures/Model"
                                   "</ModelPath><AnalyPath>Patients</AnalyPath></Data></Environment>"));
    // The name gives relative folders their base; the settings file itself is never written.
    // "Pictures\\Xray" also checks that a back-slash in a setting separates folders instead of
    // becoming part of a name.
    doc.SetFileName(m.b + "/Kalvo.cfg");
    TKalvoArchive ar(m.archive);
    ar.Environment = doc.Root<IXMLEnvironment>();
    EXPECT_EQ(ar.ExtractArchive(), m.b + "/Patients/p/a17.k4xd");
    EXPECT_TRUE(QFileInfo::exists(m.b + "/Pictures/Xray/sub/ceph.jpg"));
    EXPECT_TRUE(QFileInfo::exists(m.b + "/Pictures/Photo/A17/Stage1/face.jpg"));
    TLoadedPatient back(m.b + "/Patients/p/a17.k4xd");
    // Uses the same base as the extraction, so the patient ends up with full paths to the files
    // just written.
    ar.UpdatePictureFileNames(back.patient);
    EXPECT_EQ(back.patient->GetStage(1)->Lateral()->GetPicture("Xray")->GetFilename(),
              m.b + "/Pictures/Xray/sub/ceph.jpg");
}

// Cut and bit-flipped copies of a packed archive either unpack or end in the
// project's error; nothing is ever written outside the unpacking folder.
TEST(KalvoArchive, DamagedArchivesNeverWriteOutside)
{
    TMachines m;
    m.Pack();
    const QByteArray whole = ReadAll(m.archive);
    // A fixed seed makes every run test the same inputs, so a failure can be repeated.
    QRandomGenerator random(4711);
    std::vector<QByteArray> inputs;
    // 211 does not divide 512, so the cuts land at changing places in headers, data and padding.
    // The first one, at 0, is an empty file.
    for (qsizetype cut = 0; cut < whole.size(); cut += 211)
        inputs.push_back(whole.left(cut));
    for (int i = 0; i < 60; ++i) {
        QByteArray flipped = whole;
        for (int k = 0; k < 4; ++k) {
            // Mostly in the headers, where a flip changes names, sizes and types.
            const int block = random.bounded(int(flipped.size() / 512));
            // Picks a byte within the chosen 512-byte block and flips one of its eight bits.
            flipped[block * 512 + random.bounded(512)] ^= char(1u << random.bounded(8));
        }
        inputs.push_back(flipped);
    }
    const QStringList outsideBefore = TreeOf(m.dir.path());
    int refused = 0;
    for (const QByteArray& input : inputs) {
        // A new folder for each input, so a file left by one archive cannot hide or explain what
        // another one does.
        QTemporaryDir target;
        const QString file = target.filePath("in.k4xa");
        WriteAll(file, input);
        TSettings settings(target.filePath("b"), true);
        TKalvoArchive ar(file);
        ar.Environment = settings.env;
        try {
            ar.ExtractArchive();
        } catch (const EKalvoError&) {
            // Only the project's own errors are accepted. Any other exception leaves the test body
            // and fails it.
            ++refused;
        }
        for (const QString& f : TreeOf(target.path()))
            EXPECT_TRUE(f == "in.k4xa" || f.startsWith("b")) << f.toStdString();
    }
    EXPECT_EQ(TreeOf(m.dir.path()), outsideBefore);
    // Shows that the damage is really noticed: a reader that took everything would pass the path
    // checks above.
    EXPECT_GT(refused, int(inputs.size()) / 2);
}

// The demo patient with two pictures packs, unpacks into a fresh data tree and
// recomputes to the patient that saving and opening it gives.
TEST(KalvoArchive, DemoPatientRoundTrip)
{
    TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    QTemporaryDir dir;
    TSettings settingsA(dir.filePath("a")), settingsB(dir.filePath("b"));
    const QByteArray jpeg = ReadAll(QStringLiteral(KALVO_TEST_DATA "/pictures/plain.jpg"));
    const std::vector<IXMLStagePtr> stages = demo.Stages();
    ASSERT_GE(stages.size(), 2u);
    QStringList originals;
    for (size_t i = 0; i < 2; ++i) {
        const QString file = dir.filePath("a/xray/demo/ceph%1.jpg").arg(i + 1);
        WriteAll(file, jpeg);
        const IXMLPicturePtr pic = stages[i]->Lateral()->Xray();
        pic->SetFilename(file);
        pic->SetTextureId(1);
        originals << file;
    }
    // The same patient saved and opened the ordinary way, for comparison.
    const QString saved = dir.filePath("saved.k4xd");
    // Saved after the pictures are named and before packing, so the control patient has the names
    // in a's folders.
    demo.doc.SaveToFile(saved);
    TDemoPatient control(shipped, saved);
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    const QString archive = dir.filePath("demo.k4xa");
    TKalvoArchive pack(archive);
    pack.Environment = settingsA.env;
    pack.PatientFolderName = "Demo";
    pack.CreateArchive(demo.patient, dir.filePath("a/analy/Demo.k4xd"));
    // The ids go back to 0 before the demo patient is destroyed, since no graphics context exists
    // to release a texture.
    for (size_t i = 0; i < 2; ++i)
        stages[i]->Lateral()->Xray()->SetTextureId(0);

    TKalvoArchive unpack(archive);
    unpack.Environment = settingsB.env;
    const QString document = unpack.ExtractArchive();
    ASSERT_EQ(document, dir.filePath("b/analy/Demo.k4xd"));
    TDemoPatient back(shipped, document);
    unpack.UpdatePictureFileNames(back.patient);
    const std::vector<IXMLStagePtr> backStages = back.Stages();
    for (size_t i = 0; i < 2; ++i) {
        const IXMLPicturePtr pic = backStages[i]->Lateral()->Xray();
        EXPECT_EQ(NativePath(pic->GetFilename()), dir.filePath("b/xray/demo/ceph%1.jpg").arg(i + 1));
        EXPECT_EQ(ReadAll(NativePath(pic->GetFilename())), jpeg);
        // The local names rightly differ from the control's by folder a or b. With the original
        // names put back, any difference in the texts below comes from packing, unpacking or
        // recomputing.
        pic->SetFilename(originals[int(i)]);
    }
    QByteArray backText, controlText;
    PrettyPrintNode(backText, back.patient->Node());
    PrettyPrintNode(controlText, control.patient->Node());
    EXPECT_EQ(backText.toStdString(), controlText.toStdString());
}

namespace {

// A tree of files to pack with GNU tar, sparse ones made of data and holes.
struct TSparseTree {
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath("in/" + name); }
    // A file of the size whose first and last 4 KiB are data, the rest a hole.
    void PutSparse(const QString& name, qint64 size) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(4096, 's')), 4096);
        // Growing the file writes no data, so the middle can stay a hole on the file system. The
        // size must be at least 8192, or the first and last 4 KiB would overlap.
        ASSERT_TRUE(f.resize(size));
        ASSERT_TRUE(f.seek(size - 4096));
        ASSERT_EQ(f.write(QByteArray(4096, 'e')), 4096);
    }
    QString Pack(const QStringList& names) const
    {
        const QString archive = dir.filePath("sparse.k4xa");
        QProcess tar;
        // --sparse makes tar store only the data around a hole, and the posix format records the
        // map of it. QProcess uses no shell, so the "$" in the names reaches tar as written.
        tar.start("tar", QStringList{"--sparse", "--format=posix", "-cf", archive, "-C", dir.filePath("in")} + names);
        EXPECT_TRUE(tar.waitForFinished(60000));
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        return archive;
    }
};

} // namespace

TEST(KalvoArchive, SparseHolesCountAsTheZerosTheyMake)
{
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    {
        // 20 KiB of archive that would unpack as 300 MiB.
        TSparseTree t;
        // The added 8192 bytes are the data at both ends, which leaves a hole of exactly 300 MiB.
        t.PutSparse("$Xray$/bomb.jpg", (qint64(300) << 20) + 8192);
        WriteAll(t.Path("p/x.k4xd"), "<Patient></Patient>\r\n");
        const QString archive = t.Pack({"$Xray$/bomb.jpg", "p/x.k4xd"});
        // Proves that tar did leave the hole out; otherwise the refusal below would not test
        // sparse entries.
        EXPECT_LT(QFileInfo(archive).size(), 64 * 1024);
        TSettings settings(t.dir.filePath("b"), true);
        TKalvoArchive ar(archive);
        ar.Environment = settings.env;
        try {
            ar.ExtractArchive();
            ADD_FAILURE() << "not refused";
        } catch (const EArchiveError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The archive \"%1\" is refused: its sparse entries unpack to more "
                                                  "than 16 MiB of zeros").arg(archive));
        }
        EXPECT_FALSE(QFileInfo::exists(t.dir.filePath("b")));
    }
    {
        // A small hole is taken, and unpacks as the bytes it stands for.
        TSparseTree t;
        // Its hole is 1048576 - 8192 = 1040384 bytes, well within the 16 MiB of zeros allowed.
        t.PutSparse("$Xray$/small.jpg", 1 << 20);
        WriteAll(t.Path("p/x.k4xd"), "<Patient></Patient>\r\n");
        TSettings settings(t.dir.filePath("b"), true);
        TKalvoArchive ar(t.Pack({"$Xray$/small.jpg", "p/x.k4xd"}));
        ar.Environment = settings.env;
        EXPECT_EQ(ar.ExtractArchive(), t.dir.filePath("b/analy/p/x.k4xd"));
        const QByteArray unpacked = ReadAll(t.dir.filePath("b/xray/small.jpg"));
        ASSERT_EQ(unpacked.size(), 1 << 20);
        EXPECT_EQ(unpacked, QByteArray(4096, 's') + QByteArray((1 << 20) - 8192, '\0') + QByteArray(4096, 'e'));
    }
}

TEST(KalvoArchive, TotalBytesOfAllEntriesAreCapped)
{
    // Two entries of 2 GiB of zeros, each within the cap of an entry, and one
    // byte more; the archive file is itself a sparse file, so it costs no disk.
    QTemporaryDir dir;
    const QString archive = dir.filePath("total.k4xa");
    QByteArray headers;
    for (int i = 0; i < 3; ++i) {
        QByteArray h(512, '\0');
        // Writes a field at its offset in the 512-byte header without an end byte; the zeros h
        // starts with end it.
        const auto put = [&h](int at, const QByteArray& field) { std::copy(field.begin(), field.end(), h.begin() + at); };
        put(0, QStringLiteral("$Xray$/z%1.jpg").arg(i).toLatin1());
        put(100, "0000777");
        put(108, "0000000");
        put(116, "0000000");
        // The size field is octal: 2 times 8 to the 10th is 2 to the 31st, or 2 GiB. Two such
        // entries reach 4 GiB exactly, so only the one byte of the third entry passes the cap.
        put(124, i < 2 ? "20000000000" : "00000000001");  // 2 GiB in octal, then one byte
        put(136, "14000000000");
        put(156, "0");
        // The literal is split so that "\0" is not read together with "00" as one octal escape.
        // The length is given because the text holds a zero byte.
        put(257, QByteArray("ustar\0" "00", 8));
        // A tar checksum is taken with its own field filled with eight spaces, so they go in
        // before the sum and are replaced after it.
        put(148, "        ");
        unsigned sum = 0;
        for (const char c : h)
            sum += uchar(c);
        // Written in the customary form of six octal digits, a zero byte and a space.
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        headers += h;
    }
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A header block and 2 GiB of data. The data is a multiple of 512, so no padding stands
        // before the next header.
        const qint64 entry = 512 + (qint64(2) << 30);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(f.seek(i * entry));
            ASSERT_EQ(f.write(headers.mid(i * 512, 512)), 512);
        }
        // After the two large entries come the third header, its one byte padded to a block, and
        // the two zero blocks that end an archive.
        ASSERT_TRUE(f.resize(2 * entry + 512 + 512 + 1024));
    }
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    TSettings settings(dir.filePath("b"), true);
    TKalvoArchive ar(archive);
    ar.Environment = settings.env;
    try {
        ar.ExtractArchive();
        ADD_FAILURE() << "not refused";
    } catch (const EArchiveError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The archive \"%1\" is refused: its entries unpack to more than 4 GiB")
                                   .arg(archive));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("b")));
}

TEST(KalvoArchive, LineEndsOfALargeDocumentAreResavedInOnePass)
{
    // 16 MiB of CR: each is a line end, and the cost stays linear in the text.
    const QByteArray crs(16 << 20, '\r');
    const QByteArray out = TKalvoArchive::ResaveDocumentAsUTF8("x.k4xd", crs);
    // Three bytes of mark, and two bytes for every CR that went in.
    ASSERT_EQ(out.size(), 3 + 2 * crs.size());
    EXPECT_TRUE(out.startsWith("\xEF\xBB\xBF\r\n\r\n"));
    // Each form of line end, the first that fits, and a last line without one.
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {"a\r\nb\n\rc\rd\ne", "a\r\nb\r\nc\r\nd\r\ne\r\n"},
        {"a\r\n\rb\n\r\n", "a\r\n\r\nb\r\n\r\n"},
        {"", ""},
        {"\n", "\r\n"},
        {"x", "x\r\n"},
        {"\xF8", "\xC3\xB8\r\n"},
    };
    // LF CR counts as one line end, like CR LF. In the second case, after "b", "\n\r" is therefore
    // one end and the last "\n" another, which gives an empty line. Empty text gives the mark
    // alone and no line end.
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(TKalvoArchive::ResaveDocumentAsUTF8("x.kxd", in), "\xEF\xBB\xBF" + expected) << in.toStdString();
        // The size is computed without the resaved text, so it must agree with what
        // ResaveDocumentAsUTF8 really produces, mark and added last line end included.
        EXPECT_EQ(TKalvoArchive::ResavedDocumentSize("x.kxd", in), 3 + expected.size()) << in.toStdString();
    }
    // the count follows the encoding: two, three and four bytes of UTF-8
    const QByteArray utf16("\xFF\xFE\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 10);
    EXPECT_EQ(TKalvoArchive::ResavedDocumentSize("x.k4xd", utf16), TKalvoArchive::ResaveDocumentAsUTF8("x.k4xd", utf16).size());
    EXPECT_EQ(TKalvoArchive::ResavedDocumentSize("x.k4xd", crs), out.size());
}

TEST(KalvoArchive, AFolderWhereAnEntryWouldGoRefusesTheArchiveWithoutAQuestion)
{
    TMachines m;
    m.Pack();
    // A folder with the very name of the picture. Neither yes nor no could settle this, so the
    // user must not be asked even in standard mode.
    QDir().mkpath(m.b + "/xray/sub/ceph.jpg");
    try {
        m.Unpack();
        ADD_FAILURE() << "not refused";
    } catch (const EArchiveError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"%1\" is a folder, not a file to replace").arg(m.b + "/xray/sub/ceph.jpg")))
            << e.Message().toStdString();
    }
    EXPECT_TRUE(m.prompter.Questions.empty());
    EXPECT_FALSE(QFileInfo::exists(m.b + "/analy"));
}

TEST(KalvoArchive, AFullDiskNamesTheCauseAndLeavesNoArchive)
{
    TMachines m;
    // Room for the first few entries only, as a nearly full disk gives.
    SetSaveSpaceLimitForTesting(600);
    // The message is kept and checked only after the limit is lifted, so a failed expectation
    // cannot leave it in force for later tests.
    QString error;
    try {
        m.Pack();
    } catch (const EKalvoError& e) {
        error = e.Message();
    }
    SetSaveSpaceLimitForTesting(-1);
    // Either wording is right, depending on whether the space runs out while an entry is added or
    // when the file is written out.
    EXPECT_TRUE(error.startsWith("Cannot add \"") || error.startsWith("Cannot write")) << error.toStdString();
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(m.archive));
    // Hidden files are listed too, so a partly written temporary file beside the archive would be
    // found. The fixture's own files all lie in subfolders.
    EXPECT_EQ(QDir(m.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(KalvoArchive, ArchivesOfOtherToolsUnpackWithEveryNameAsWritten)
{
    TMadeArchives archivesMade("make-encodings.py");
    const QString& made = archivesMade.made;
    const QString jorgen = QString::fromUtf8("J\u00f8rgen"), muller = QString::fromUtf8("M\u00fcller-\u0141ukasz");
    // The archives differ in how their text is encoded, yet the names read must be the same. In
    // the declared Windows-1252 document the last name has a plain L, as that code page has no
    // letter with the stroke.
    const struct {
        const char* archive;
        const char* document;
        QString first, last;
        QStringList pictures;
    } cases[] = {
        {"take-undeclared-utf8.k4xa", "p/S\u00f8ren.k4xd", jorgen, muller, {"xray/S\u00f8ren/ceph.jpg"}},
        {"take-declared-utf8.k4xa", "p/S\u00f8ren.k4xd", jorgen, muller, {}},
        {"take-declared-1252.k4xa", "p/S\u00f8ren.k4xd", jorgen, QString::fromUtf8("M\u00fcller-Lukasz"), {}},
        {"take-pax-names.k4xa", "p/S\u00f8ren.k4xd", jorgen, muller, {"photo/\u6f22\u5b57.jpg"}},
        {"take-older-generation.kxa", "p/S\u00f8ren.kxd", QString::fromUtf8("REN\u00c9\u00a0DUPONT"),
         QString::fromUtf8("REN\u00c9\u2013PIERRE"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        QTemporaryDir root;
        TSettings settings(root.filePath("b"), true);
        TKalvoArchive ar(made + "/" + c.archive);
        ar.Environment = settings.env;
        const QString document = root.filePath("b/analy/") + QString::fromUtf8(c.document);
        EXPECT_EQ(ar.ExtractArchive(), document);
        for (const QString& picture : c.pictures)
            EXPECT_EQ(ReadAll(root.filePath("b/") + picture), "jpg") << picture.toStdString();
        // Loaded without the archive class, so the letters are those any later opening of the file
        // gets.
        TXMLDocument doc;
        doc.LoadFromFile(document);
        const IXMLNodePtr md = doc.DocumentElement()->ChildNode("MainData");
        EXPECT_EQ(md->ChildText("FirstName"), c.first);
        EXPECT_EQ(md->ChildText("LastName"), c.last);
        // resaved as UTF-8 with its mark; a declaration names what it now is
        const QByteArray bytes = ReadAll(document);
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // The text is UTF-8 now; a declaration left from the archive would contradict the bytes.
        EXPECT_FALSE(bytes.contains("windows-1252"));
        // and an independent reader takes it
        if (!QStandardPaths::findExecutable("xmllint").isEmpty())
            EXPECT_EQ(QProcess::execute("xmllint", {"--noout", document}), 0);
    }

    // Here no single reading fits: UTF-8 sequences stand beside bytes that are not UTF-8. The
    // message must name the entry and the place, as the user has to correct the document by hand.
    const struct {
        const char* archive;
        const char* says;
    } refused[] = {
        {"refuse-stray-byte.k4xa", "entry \"p/S\u00f8ren.k4xd\", line 3: the document mixes UTF-8 with a byte that "
                                   "is not UTF-8 and declares no encoding (0xe9, byte 14 of the line)"},
        {"refuse-mixed-name.k4xa", "an entry name mixes UTF-8"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.archive);
        QTemporaryDir root;
        QDir(root.path()).mkpath("b/xray");
        const QStringList before = TreeOf(root.path());
        TSettings settings(root.filePath("b"), true);
        TKalvoArchive ar(made + "/" + c.archive);
        ar.Environment = settings.env;
        try {
            ar.ExtractArchive();
            ADD_FAILURE() << "not refused";
        } catch (const EArchiveError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << e.Message().toStdString();
        }
        // refused before the picture ahead of the document was written
        EXPECT_EQ(TreeOf(root.path()), before);
    }
}

TEST(KalvoArchive, NamesWhoseCodePageBytesLookLikeUtf8SurvivePackingAndUnpacking)
{
    TMachines m;
    // In Windows-1252 the accented letter is C9, the no-break space A0 and the dash 96. C9 A0 and
    // C9 96 are also valid two-byte UTF-8 sequences, so a reader that guesses the encoding would
    // see other letters.
    const QString rene = QString::fromUtf8("REN\u00c9\u00a0DUPONT"), pierre = QString::fromUtf8("REN\u00c9\u2013PIERRE \u00b0");
    m.p.patient->Maindata()->SetChildText("FirstName", rene);
    m.p.patient->Maindata()->SetChildText("LastName", pierre);
    m.p.patient->Maindata()->SetChildText("Keywords", QString::fromUtf8("S\u00f8ren \u0141"));
    m.Pack();
    // in the code page, with no byte sequence a reader could take for UTF-8
    const QByteArray packed = TarMember(m.archive, "p/a17.k4xd");
    // Text without such a pair stays in the code page: F8 followed by "r" cannot start a UTF-8
    // sequence. Only the letter that the code page lacks is a reference.
    EXPECT_TRUE(packed.contains("S\xF8ren &#321;"));
    EXPECT_EQ(FirstUtf8Sequence(packed), -1);
    const QString document = m.Unpack(true);
    TXMLDocument doc;
    doc.LoadFromFile(document);
    const IXMLNodePtr md = doc.DocumentElement()->ChildNode("MainData");
    EXPECT_EQ(md->ChildText("FirstName"), rene);
    EXPECT_EQ(md->ChildText("LastName"), pierre);
    EXPECT_EQ(md->ChildText("Keywords"), QString::fromUtf8("S\u00f8ren \u0141"));

    // A file name whose bytes would read back as other letters is refused at packing.
    const QString odd = m.a + QString::fromUtf8("/xray/REN\u00c9\u2013x.jpg");
    // Its name holds the pair C9 96 again. In the document such letters can be written as
    // references, but an entry name has no such way out, so packing has to refuse it.
    WriteAll(odd, "odd");
    m.Picture(1, "Xray")->SetFilename(odd);
    try {
        m.Pack();
        ADD_FAILURE() << "packed";
    } catch (const EArchiveError& e) {
        EXPECT_TRUE(e.Message().contains("would read back as other letters")) << e.Message().toStdString();
    }
    EXPECT_EQ(m.Picture(1, "Xray")->GetFilename(), odd);
}
