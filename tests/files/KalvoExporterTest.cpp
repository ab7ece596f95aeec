/*
 * Exports one fixture patient and a demo patient through TKalvoExporter to two older formats, the
 * 2005 XML document and the 2000 text file, and checks both the written bytes and what comes back
 * on reading. The 2005 tests share TExport, which loads a patient, writes it to its own temporary
 * folder and hands back the bytes; the file is then loaded again into a second patient and
 * compared with the first. The 2000 tests write a file and read it with TKalvoImporter into an
 * empty patient. The remaining tests call the exporter's static helpers directly or provoke file
 * errors. Each test builds its own patients, so edits made in one don't reach another.
 */
#include "FilesFixture.h"
#include "KalvoExporter.h"
#include "KalvoImporter.h"

#include "FileBugs.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Stage.h"
#include "analysis/DemoPatient.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString Kalvo2000Lists() { return QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo2000/"); }

// The patient of the export fixture, exported to a ".kxd" in a temporary folder.
struct TExport {
    // Declared before file because members are initialised in this order and file takes its path
    // from dir. The folder is deleted along with the TExport, so the exported file can be read
    // only while that object lives.
    QTemporaryDir dir;
    TLoadedPatient p{FilesData("Export.k4xd")};
    QString file = dir.filePath("a17.kxd");
    // Exports the patient in its present state, so changes to p must come before the call. The
    // file stays on disk afterwards, for tests that load it again.
    QByteArray Run()
    {
        TKalvoExporter(Kalvo2000Lists()).ExportKalvo2005(file, p.patient, nullptr);
        return ReadAll(file);
    }
    IXMLPointDataPtr Lateral(int no) const { return p.patient->GetStage(no)->Lateral(); }
};

// The document text without the given lines (compared after trimming).
QByteArray Without(const QByteArray& text, const QList<QByteArray>& drop)
{
    // Lines are matched trimmed but kept with their indentation, so a difference in nesting still
    // shows. Splitting text that ends in a newline yields a last empty piece, which adds one more
    // newline; this evens out when both sides of a comparison pass through here.
    QByteArray out;
    for (const QByteArray& line : Lf(text).split('\n'))
        if (!drop.contains(line.trimmed()))
            out += line + '\n';
    return out;
}

} // namespace

TEST(KalvoExporter, Kalvo2005DocumentIsGoldenAndLeavesThePatientAlone)
{
    TExport ex;
    // Taken before the export, so that the comparison below shows that moving, turning and
    // renaming for the older format happen without touching the patient in memory.
    const QByteArray before = ex.p.doc.SaveToXML();
    const QByteArray written = ex.Run();
    ExpectGolden(written, FilesData("Export.kxd"));
    EXPECT_FALSE(written.startsWith("<?xml"));
    EXPECT_EQ(ex.p.doc.SaveToXML(), before);
    // Letters beyond ASCII go out as character references.
    EXPECT_TRUE(written.contains("S&#248;ren &amp; Co"));

    // Loading alone doesn't upgrade the document, so the checks below see the older element names
    // and the inserted transformations as they were written.
    TLoadedPatient back(ex.file);
    const IXMLNodePtr xray2 = back.patient->GetStage(2)->Lateral()->ChildNode("Xray");
    EXPECT_EQ(xray2->ChildNode("Translation")->ChildText("X"), "5");
    EXPECT_EQ(xray2->ChildNode("Translation")->ChildText("Y"), "-3");
    // The position among the siblings counts as well as the values: Translation has to come
    // directly after Enlargement.
    EXPECT_EQ(xray2->IndexOf(xray2->ChildNode("Translation")), xray2->IndexOf(xray2->ChildNode("Enlargement")) + 1);
    const IXMLNodePtr xray1 = back.patient->GetStage(1)->Lateral()->ChildNode("Xray");
    // Stage 1 isn't shifted, while stage 2 is moved by 5 and -3 to fit it.
    EXPECT_EQ(xray1->ChildNode("Translation")->ChildText("X"), "0");
    // Both stages point the same way, so both turn alike.
    EXPECT_EQ(xray1->ChildText("Rotation"), xray2->ChildText("Rotation"));
    EXPECT_EQ(xray1->ChildText("Rotation"), "-180");
    const IXMLNodePtr photo = back.patient->GetStage(1)->Lateral()->ChildNode("Photo");
    EXPECT_FALSE(photo->HasChildNode("Filters"));
    EXPECT_EQ(photo->ChildText("Rotation"), "0");
    EXPECT_FALSE(back.patient->GetStage(1)->Lateral()->HasChildNode("PhotoPoints"));
    const IXMLNodePtr sim = back.patient->Simulations()->Child(0);
    EXPECT_TRUE(sim->HasChildNode("TeethAdjustment"));
    EXPECT_FALSE(sim->HasChildNode("ToothAdjustment"));
}

// Opening an exported document upgrades it back: the patient comes again,
// less what the older generation cannot hold (photo landmarks, filters).
TEST(KalvoExporter, Kalvo2005DocumentOpensAsThePatient)
{
    TExport ex;
    ex.Run();
    TLoadedPatient back(ex.file);
    UpgradePatientDocument(back.patient, nullptr, nullptr, nullptr);

    // Applied to the original only after Run, so the export still started from a patient with
    // landmarks and filters. Taking them out here brings the original down to what the older
    // document could carry.
    for (int no : {1, 2}) {
        const IXMLPointDataPtr lateral = ex.Lateral(no);
        lateral->RemoveChild(lateral->ChildNode("PhotoPoints"));
        const IXMLNodePtr photo = lateral->ChildNode("Photo");
        photo->RemoveChild(photo->ChildNode("Filters"));
    }
    // An empty landmark list says the same as none, so such lines are dropped from both texts
    // before they are compared.
    const QList<QByteArray> photoList{"<PhotoPoints></PhotoPoints>"};
    EXPECT_EQ(Without(back.doc.SaveToXML(), photoList).toStdString(),
              Without(ex.p.doc.SaveToXML(), photoList).toStdString());
}

// Names go out in ASCII, every other letter as a character reference, so that
// the file is the same text in Windows-1252 and to any XML reader, and read back
// as they were.
TEST(KalvoExporter, Kalvo2005DocumentIsAsciiWithReferences)
{
    TExport ex;
    const IXMLMaindataPtr main = ex.p.patient->Maindata();
    main->SetChildText("FirstName", QString::fromUtf8("\u00e6\u00f8\u00e5 \u00c6\u00d8\u00c5"));
    main->SetChildText("LastName", QString::fromUtf8("\u20ac 12 \u0141\u00f3d\u017e"));
    // The last character lies beyond the 16-bit range and takes two QChars in the QString. It must
    // go out as the single reference 128512, not as one reference for each half.
    main->SetChildText("Keywords", QString::fromUtf8("\u2018\u00fc\u2019 \u4e2d \U0001F600"));
    const QByteArray written = ex.Run();
    EXPECT_TRUE(written.contains("<FirstName>&#230;&#248;&#229; &#198;&#216;&#197;</FirstName>"));
    EXPECT_TRUE(written.contains("<LastName>&#8364; 12 &#321;&#243;d&#382;</LastName>"));
    EXPECT_TRUE(written.contains("<Keywords>&#8216;&#252;&#8217; &#20013; &#128512;</Keywords>"));
    // Plain char may be signed or unsigned depending on the platform. After the cast, a byte from
    // 0x80 up is negative everywhere, so the check means the same on all of them.
    for (const char byte : written)
        ASSERT_GE(static_cast<signed char>(byte), 0) << "a byte beyond ASCII";
    // An outside parser confirms that the text is well-formed; where xmllint isn't installed, this
    // step is skipped.
    if (!QStandardPaths::findExecutable("xmllint").isEmpty())
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", ex.file}), 0);
    TLoadedPatient back(ex.file);
    for (const char* name : {"FirstName", "LastName", "Keywords"})
        EXPECT_EQ(back.patient->Maindata()->ChildText(name), main->ChildText(name)) << name;
}

// Letters of the code page that, written as its bytes, would also be a UTF-8
// sequence (an accented capital before a no-break space, a dash, a degree sign)
// read back as they were, beside letters whose bytes are no UTF-8.
TEST(KalvoExporter, Kalvo2005DocumentReadsBackWhateverUtf8ItsBytesMightLookLike)
{
    // In Windows-1252 the first name holds the bytes C9 A0, which as UTF-8 would be the one letter
    // U+0260. The last pair gives E9 80 99 and F0 9F 98 80, valid sequences of three and four
    // bytes. The ø in the first pair is F8, which UTF-8 never uses, so one document mixes both
    // kinds.
    const QString cases[][2] = {
        {QString::fromUtf8("REN\u00c9\u00a0DUPONT"), QString::fromUtf8("S\u00f8ren")},
        {QString::fromUtf8("REN\u00c9\u2013PIERRE"), QString::fromUtf8("\u00c0\u00b0 \u00d8\u201d")},
        {QString::fromUtf8("\u00e9\u20ac\u2122"), QString::fromUtf8("\u00f0\u0178\u02dc\u20ac")},
    };
    for (const auto& c : cases) {
        TExport ex;
        const IXMLMaindataPtr main = ex.p.patient->Maindata();
        main->SetChildText("FirstName", c[0]);
        main->SetChildText("LastName", c[1]);
        ex.Run();
        TLoadedPatient back(ex.file);
        EXPECT_EQ(back.patient->Maindata()->ChildText("FirstName"), c[0]);
        EXPECT_EQ(back.patient->Maindata()->ChildText("LastName"), c[1]);
    }
}

// Takes away a corner point or a whole lateral set and counts what the export still transforms.
// Stage 1 serves as the reference: without its corners stage 2 isn't transformed either, while a
// gap in stage 2 leaves stage 1 unaffected.
TEST(KalvoExporter, StagesWithoutBothCornersGetNoTransformation)
{
    struct TCase {
        int stage;
        const char* removed;
        int transformed;  // stages that get a translation
    };
    // Removing re2 from stage 2 leaves one transformed stage: two Translation elements, and 2 - 1
    // - 0 = 1 landmark list, that of stage 2. Removing Lateral from stage 1 leaves no transformed
    // stage, yet again 2 - 0 - 1 = 1 list, because the other went with the removed set.
    const TCase cases[] = {{2, "re2", 1}, {1, "re1", 0}, {1, "re2", 0}, {1, "Lateral", 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + c.removed);
        TExport ex;
        // Wrapped because == on two const char pointers would compare addresses, not text.
        if (QLatin1String(c.removed) == QLatin1String("Lateral")) {
            const IXMLStagePtr s = ex.p.patient->GetStage(1);
            s->RemoveChild(s->ChildNode("Lateral"));
        } else {
            ex.Lateral(c.stage)->DeletePoint(c.removed);
        }
        const QByteArray written = ex.Run();
        EXPECT_EQ(written.count("<Translation>"), qsizetype(2 * c.transformed));
        // A stage left alone keeps its photo landmarks and filters.
        EXPECT_EQ(written.count("<PhotoPoints>"), qsizetype(2 - c.transformed - (c.stage == 1 && c.removed[0] == 'L')));
        // Renaming the simulation frame doesn't depend on the corners, so it takes place even when
        // no stage is transformed.
        EXPECT_TRUE(written.contains("<TeethAdjustment>"));
    }
}

TEST(KalvoExporter, PictureTransformationInsertedAndRemoved)
{
    TExport ex;
    const IXMLNodePtr xray = ex.Lateral(1)->ChildNode("Xray");
    const QStringList before = [&] {
        QStringList names;
        for (const IXMLNodePtr& c : xray->ChildNodes())
            names << c->NodeName();
        return names;
    }();
    // The shift is given in hundredths of the written unit, so 250 becomes 2.5 and -100 becomes
    // -1, while the angle is written unchanged.
    TKalvoExporter::InsertPictureTransformation(xray, 250, -100, 12.5);
    QStringList after;
    for (const IXMLNodePtr& c : xray->ChildNodes())
        after << c->NodeName();
    EXPECT_EQ(after.join(','), "Filename,Mirror,ResolutionX,ResolutionY,Enlargement,Translation,Rotation");
    EXPECT_EQ(xray->ChildNode("Translation")->ChildText("X"), "2.5");
    EXPECT_EQ(xray->ChildNode("Translation")->ChildText("Y"), "-1");
    EXPECT_EQ(xray->ChildText("Rotation"), "12.5");
    TKalvoExporter::RemovePictureTransformation(xray);
    QStringList again;
    for (const IXMLNodePtr& c : xray->ChildNodes())
        again << c->NodeName();
    // Removal must undo the insertion exactly, leaving the same children in the same order.
    EXPECT_EQ(again, before);
}

// Days are counted from 1899-12-30, which is day 0. Empty text and a date not in year-month-day
// order both give an empty result, not an exception.
TEST(KalvoExporter, DatesAsDayNumbers)
{
    EXPECT_EQ(TKalvoExporter::ExportDateToSerial("2001-05-17"), "37028");
    EXPECT_EQ(TKalvoExporter::ExportDateToSerial("1899-12-30"), "0");
    EXPECT_EQ(TKalvoExporter::ExportDateToSerial(""), "");
    EXPECT_EQ(TKalvoExporter::ExportDateToSerial("17-05-2001"), "");
}

TEST(KalvoExporter, MissingListOrTargetIsAFileError)
{
    QTemporaryDir dir;
    // Three of the four lists are supplied, so the error must come from the constructor and name
    // the one left out.
    for (const char* list : {"Lateral.dat", "Frontal.dat", "UpperBasal.dat"})
        QFile::copy(Kalvo2000Lists() + list, dir.filePath(list));
    try {
        TKalvoExporter exporter(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains("LowerBasal.dat")) << e.Message().toStdString();
    }
    TExport ex;
    WriteAll(ex.file, "old");
    EXPECT_THROW(TKalvoExporter(Kalvo2000Lists()).ExportKalvo2005("/nonexistent/x.kxd", ex.p.patient, nullptr),
                 EFileError);
    // Here an existing file stands where a folder is needed, so the target can't be opened. The
    // check that follows shows that the failed export left that file's contents alone.
    EXPECT_THROW(TKalvoExporter(Kalvo2000Lists()).ExportKalvo2005(ex.file + "/x.kxd", ex.p.patient, nullptr),
                 EFileError);
    EXPECT_EQ(ReadAll(ex.file), "old");
}

TEST(KalvoExporter, Kalvo2000PersonNumberReadsBack)
{
    TExport ex;
    const IXMLNodePtr main = ex.p.patient->Maindata();
    // Inserted at the index of EthnicGroup, which puts the number directly before that element.
    main->InsertChild("CPR", main->IndexOf(main->ChildNode("EthnicGroup")))->SetText("170501-0012");
    // The fixture's simulation holds only some frames: a number the writer needs is missing.
    const QString file0 = ex.dir.filePath("frames.kio");
    EXPECT_THROW(TKalvoExporter(Kalvo2000Lists()).ExportKalvo2000(file0, ex.p.patient, nullptr), EConvertError);
    // A failed conversion must not leave a partly written file behind.
    EXPECT_FALSE(QFileInfo::exists(file0));
    ex.p.patient->Simulations()->RemoveAllChildren();
    const QString file = ex.dir.filePath("a17.kio");
    TKalvoExporter(Kalvo2000Lists()).ExportKalvo2000(file, ex.p.patient, nullptr);
    // The date part 170501 goes out as day number 37028 and the last four digits stay as they are;
    // the import turns the day number back into the date.
    EXPECT_TRUE(ReadAll(file).contains("\r\n  CPR 37028-0012\r\n"));
    TNewPatient back;
    TKalvoImporter().ImportKalvo2000(file, back.patient, nullptr, PatientSchema());
    EXPECT_EQ(back.patient->Maindata()->ChildText("CPR"), "170501-0012");
    EXPECT_EQ(back.patient->Maindata()->ChildText("LastName"), QString::fromUtf8("Kjær"));
}

// The demo patient through the 2000 writer and the import: identity, stages,
// the landmarks of the lists and the simulation values come back.
TEST(KalvoExporter, DemoPatientThroughTheKalvo2000WriterReadsBack)
{
    TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.kio");
    // Kept only for its landmark lists, which decide the points compared below.
    const TKalvoExporter exporter(Kalvo2000Lists());
    TKalvoExporter(Kalvo2000Lists()).ExportKalvo2000(file, demo.patient, nullptr);
    TNewPatient back;
    ASSERT_NO_THROW(TKalvoImporter().ImportKalvo2000(file, back.patient, nullptr, PatientSchema()));

    const IXMLMaindataPtr m1 = demo.patient->Maindata(), m2 = back.patient->Maindata();
    for (const char* name : {"FirstName", "LastName", "Sex", "EthnicGroup", "Keywords"})
        EXPECT_EQ(m1->ChildText(name), m2->ChildText(name)) << name;
    // Whichever of the two identifies the patient is compared: the person number if there is one,
    // otherwise the birth date.
    EXPECT_EQ(m1->ChildText("CPR").isEmpty() ? m1->ChildText("BirthDate") : m1->ChildText("CPR"),
              m2->ChildText("CPR").isEmpty() ? m2->ChildText("BirthDate") : m2->ChildText("CPR"));
    // The loop below walks the demo's stages only, so a surplus stage in the imported patient
    // would go unnoticed without this count.
    ASSERT_EQ(back.patient->Stages()->Count(), demo.patient->Stages()->Count());
    int compared = 0;
    for (const IXMLStagePtr& s1 : demo.Stages()) {
        const IXMLStagePtr s2 = back.patient->GetStage(s1->No().toInt());
        ASSERT_TRUE(s2);
        EXPECT_EQ(s1->StageType(), s2->StageType());
        EXPECT_EQ(s1->ChildText("Date"), s2->ChildText("Date"));
        EXPECT_EQ(s1->ChildText("RusStages"), s2->ChildText("RusStages"));
        for (const auto& [set1, set2, names] :
             {std::tuple{s1->Lateral(), s2->Lateral(), exporter.LateralPoints()},
              std::tuple{s1->Frontal(), s2->Frontal(), exporter.FrontalPoints()}}) {
            ASSERT_EQ(bool(set1), bool(set2));
            if (!set1)
                continue;
            for (const QString& id : names) {
                if (!set1->GetPointExists(id) || id == "re1" || id == "re2" || id == "cbr1" || id.startsWith("nl"))
                    continue;
                const IXMLPointPtr p1 = set1->GetPoint(id), p2 = set2->Points()->GetPoint(id);
                ASSERT_TRUE(p2) << id.toStdString();
                // The 2000 file doesn't keep the full precision of coordinates, so the point read
                // back is compared with the rounded original.
                EXPECT_EQ(double(RoundEven(p1->GetX())), p2->GetX()) << id.toStdString();
                EXPECT_EQ(double(RoundEven(p1->GetY())), p2->GetY()) << id.toStdString();
                ++compared;
            }
        }
    }
    // Points that are absent or excluded are skipped silently; this lower bound keeps the test
    // from passing after comparing next to nothing.
    EXPECT_GT(compared, 50);
    const std::vector<IXMLSimulationPtr> sims = demo.Simulations();
    ASSERT_EQ(back.patient->Simulations()->ChildrenAs<IXMLSimulation>().size(), sims.size());
    for (const IXMLSimulationPtr& s1 : sims) {
        const IXMLSimulationPtr s2 = back.patient->GetSimulation(s1->No().toInt());
        ASSERT_TRUE(s2);
        EXPECT_EQ(s1->GetReference2(), s2->GetReference2());
        for (const char* frame : {"Orthopaedics", "Surgery", "ToothAdjustment"})
            for (const IXMLNodePtr& value : s1->ChildNode(frame)->ChildNodes()) {
                if (value->NodeName() != "OlfVertAdjust") {
                    EXPECT_EQ(value->Text(), s2->ChildNode(frame)->ChildText(value->NodeName()))
                        << frame << "." << value->NodeName().toStdString();
                }
            }
    }
}

// A centre the older generation has no name for keeps its line, empty: the reader
// takes the keyed lines by their place, and the values after it read back.
TEST(KalvoExporter, Kalvo2000UnnamedCentreKeepsItsLine)
{
    TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    const std::vector<IXMLSimulationPtr> sims = demo.Simulations();
    ASSERT_FALSE(sims.empty());
    const IXMLToothAdjustmentFramePtr teeth = sims.front()->GetToothAdjustment();
    ASSERT_TRUE(teeth);
    // A centre without a counterpart in the older format, followed by a known value in LoIncAdjust
    // to show whether the reader has kept its place.
    teeth->SetOlfAdjustCent("xyz");
    teeth->SetChildText("LoIncAdjust", "1.5");
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.kio");
    TKalvoExporter(Kalvo2000Lists()).ExportKalvo2000(file, demo.patient, nullptr);
    // The space after the key is part of the expected text: the line is written as key, space and
    // an empty value.
    EXPECT_TRUE(ReadAll(file).contains("\r\n      OlfAdjustCent \r\n      LoIncAdjust 1.5\r\n"));
    TNewPatient back;
    ASSERT_NO_THROW(TKalvoImporter().ImportKalvo2000(file, back.patient, nullptr, PatientSchema()));
    const IXMLSimulationPtr read = back.patient->GetSimulation(sims.front()->No().toInt());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetToothAdjustment()->ChildText("LoIncAdjust"), "1.5");
}
