// The variables sheet and the rows of a morphological summary, read back from
// the PDF: captions, designations, hidden definitions, deviation colours, and
// the demo patient's sheet against its computed variables.

#include "ReportsFixture.h"
#include "Stage.h"
#include "Variable.h"
#include "analysis/DemoPatient.h"

#include <QFile>

namespace {

// The colour of the darkest pixel inside a word's box.
QColor InkOf(const QImage& page, const TWord& w)
{
    QColor best(Qt::white);
    for (int y = Px(w.yMin); y <= Px(w.yMax); ++y)
        for (int x = Px(w.xMin); x <= Px(w.xMax); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (qGray(c.rgb()) < qGray(best.rgb()))
                best = c;
        }
    return best;
}

enum EInk { Black, Red, Green, Grey };

EInk Classify(const QColor& c)
{
    if (c.red() > 180 && c.green() < 100)
        return Red;
    if (c.green() > 90 && c.red() < 80)
        return Green;
    if (c.red() > 90 && std::abs(c.red() - c.green()) < 20)
        return Grey;
    return Black;
}

} // namespace

TEST_F(ReportsTest, DeviationsAreColouredByTheirUnroundedNumber)
{
    ASSERT_TRUE(printer.PrintSheet("Lateral - Variables", [&] { printer.PrintVariables("Lateral", defs); }));
    const QString pdf = Pdf("Lateral - Variables");
    EXPECT_EQ(PdfInfo(pdf, "Title"), "Kalvo5 - Lateral - Variables");
    const std::vector<TWord> words = PdfWords(pdf);
    const QImage page = PdfPage(pdf, dir.filePath("vars"));
    // Each value of stage 1 is a distinct text; its deviation follows it on the row.
    struct Case {
        QString value, deviation;
        EInk ink;
    };
    const Case cases[] = {
        {"81.2", "-0.5", Red},  {"78.0", "-0.5", Black}, {"3.0", "0.5", Green},
        {"104.0", "0.5", Black}, {"91.0", "-0.5", Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        auto v = std::find_if(words.begin(), words.end(), [&](const TWord& w) { return w.text == c.value; });
        ASSERT_NE(v, words.end());
        auto d = std::find_if(v + 1, words.end(), [&](const TWord& w) { return w.text == c.deviation; });
        ASSERT_NE(d, words.end());
        EXPECT_NEAR(d->yMin, v->yMin, 0.5);
        EXPECT_EQ(Classify(InkOf(page, *d)), c.ink);
        EXPECT_EQ(Classify(InkOf(page, *v)), Black);
        // The mean between them is grey.
        EXPECT_EQ(Classify(InkOf(page, *(v + 1))), Grey);
    }
    // A variable without a value shows neither mean nor deviation.
    const QString text = PdfText(pdf);
    EXPECT_FALSE(text.contains("130.0"));
    EXPECT_FALSE(text.contains(QRegularExpression("(^|\\s)1\\.0(\\s|$)")));
}

TEST_F(ReportsTest, CaptionsNameTheDataSetsWithTheirDates)
{
    ASSERT_TRUE(printer.PrintSheet("Lateral - Variables", [&] { printer.PrintVariables("Lateral", defs); }));
    const QString text = PdfText(Pdf("Lateral - Variables")).simplified();
    EXPECT_TRUE(text.contains("No Identifier - Anna Berg (Lateral)"));
    // Four data sets fit across the page; the fifth goes on to a second page under
    // the header and the definitions again.
    EXPECT_TRUE(text.contains("Standard Stage 1 MA 01-03-2010 Stage 2 TP Sim2 VT 01-03-2011 Sim3 VG"))
        << text.toStdString();
    EXPECT_EQ(PdfWordsByPage(Pdf("Lateral - Variables")).size(), 2u);
    EXPECT_TRUE(text.contains("No Identifier - Anna Berg (Lateral) Standard Sim4 V")) << text.toStdString();
    // A stage without a date, and a simulation whose reference stage is undated, get no date.
    EXPECT_FALSE(text.contains("1899"));
    // Stage 3 lacks the lateral analysis: no block.
    EXPECT_FALSE(text.contains("Stage 3"));
    EXPECT_TRUE(text.contains("Chron-Dent-Skel ages 9:2 Adult 9:8"));
    // A stage hidden in the data-set list gets no block either.
    data.patient->GetStage(2)->SetVisible(false);
    prompter.QueueAnswer(PBYes);
    ASSERT_TRUE(printer.PrintSheet("Lateral - Variables", [&] { printer.PrintVariables("Lateral", defs); }));
    EXPECT_FALSE(PdfText(Pdf("Lateral - Variables")).contains("Stage 2"));
}

TEST_F(ReportsTest, DesignationChoosesNamesOrIdsForTableAndRows)
{
    struct Case {
        QString designation;
        bool tableNames, rowNames;
    };
    int n = 0;
    for (const Case& c : {Case{"Name", true, true}, Case{"Definition", false, false}, Case{"Other", true, false}}) {
        SCOPED_TRACE(c.designation.toStdString());
        printer.Designation = c.designation;
        const QString sheet = QString("Table%1").arg(++n);
        ASSERT_TRUE(printer.PrintSheet(sheet, [&] {
            printer.BeginPrintingPortrait(sheet, false);
            printer.PrintTable("Lateral", defs);
        }));
        const QString table = PdfText(Pdf(sheet));
        // Names longer than their room take further lines, whole.
        EXPECT_EQ(table.contains("Maxillary"), c.tableNames);
        EXPECT_EQ(table.contains("prognathism"), c.tableNames);
        EXPECT_FALSE(table.contains(QChar(0x2026)));
        EXPECT_EQ(table.contains(QRegularExpression("\\bSNA\\b")), !c.tableNames);
        // A definition without a name shows its id either way.
        EXPECT_TRUE(table.contains("NoName"));
        const QString rows = sheet + " rows";
        ASSERT_TRUE(printer.PrintSheet(rows, [&] {
            printer.BeginPrintingPortrait(rows, false);
            const IXMLVariablesPtr dv = data.patient->GetStage(1)->Lateral()->GetVariables();
            int y = 100;
            for (const QString id : {"SNA", "NoName", "Unknown", "Absent"}) {
                printer.PrintVariableRow(200, y, id, dv, defs, 3000, 200, true);
                y += 200;
            }
            // An id that the definitions lack prints the id; one the set lacks prints nothing.
            const IXMLVariablePtr extra = dv->AddVariable("Unknown");
            extra->SetVarValue("5");
            printer.PrintVariableRow(200, y, "Unknown", dv, defs, 3000, 200, true);
        }));
        const QString row = PdfText(Pdf(rows));
        EXPECT_EQ(row.contains("Maxillary prognathism"), c.rowNames);
        EXPECT_EQ(row.contains(QRegularExpression("\\bSNA\\b")), !c.rowNames);
        EXPECT_TRUE(row.contains("Retrognathic"));
        EXPECT_TRUE(row.contains("NoName"));
        EXPECT_TRUE(row.contains("Unknown"));
        EXPECT_FALSE(row.contains("Absent"));
        data.patient->GetStage(1)->Lateral()->GetVariables()->RemoveChild(
            data.patient->GetStage(1)->Lateral()->GetVariables()->GetVariable("Unknown"));
    }
}

TEST_F(ReportsTest, HiddenDefinitionsHaveNoRowsButTheirGroupStays)
{
    ASSERT_TRUE(printer.PrintSheet("Hidden", [&] {
        printer.BeginPrintingPortrait("Hidden", false);
        printer.PrintTable("Lateral", defs);
    }));
    const QString text = PdfText(Pdf("Hidden"));
    EXPECT_FALSE(text.contains("Never printed"));
    EXPECT_FALSE(text.contains("Hidden too"));
    EXPECT_TRUE(text.contains("Concealed"));
    // Three groups: "Value Mean Dev" once per group in each of the five blocks.
    EXPECT_EQ(text.count("Value"), 3 * 5);
    // Its group row has a "Value" in each block, on the pages the blocks go to.
    int onItsRow = 0;
    for (const std::vector<TWord>& words : PdfWordsByPage(Pdf("Hidden"))) {
        const auto concealed =
            std::find_if(words.begin(), words.end(), [](const TWord& w) { return w.text == "Concealed"; });
        ASSERT_NE(concealed, words.end());
        for (const TWord& w : words)
            onItsRow += w.text == "Value" && std::abs(w.yMin - concealed->yMin) < 0.5;
    }
    EXPECT_EQ(onItsRow, 5);
}

TEST_F(ReportsTest, DemoVariablesSheetShowsTheComputedValues)
{
    const TShippedDefinitions shipped;
    TDemoPatient demo(shipped);
    printer.Patient = demo.patient;
    printer.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    const IXMLVariableDefsPtr lateral = shipped.vdefs->GetVariableDefs("Lateral");
    ASSERT_TRUE(lateral);
    printer.SetPdfBase(dir.filePath("Kalvo5"));
    ASSERT_TRUE(printer.PrintSheet("Lateral - Variables", [&] { printer.PrintVariables("Lateral", lateral); }));
    const QString pdf = dir.filePath("Kalvo5 - Lateral - Variables.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(PdfInfo(pdf, "Title"), "Kalvo5 - Lateral - Variables");
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("DEMO - Demo Patient"));
    // Every visible definition's value of the first stage is on the page.
    const IXMLVariablesPtr vars = demo.Stages().front()->Lateral()->GetVariables();
    ASSERT_TRUE(vars);
    int checked = 0;
    for (auto g = lateral->GetFirst(); g; g = lateral->GetNext(g))
        for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
            const IXMLVariablePtr v = vars->GetVariable(d->GetAttribute("Id"));
            if (!v || v->GetVarValue().isEmpty() || d->GetAttribute("Visible") == "False")
                continue;
            EXPECT_TRUE(text.contains(PrintedNumber(v->GetRealValue()))) << d->GetAttribute("Id").toStdString();
            ++checked;
        }
    EXPECT_GT(checked, 5);
    // A copy in the working folder to look at.
    QFile::remove(QStringLiteral("Kalvo5 - Lateral - Variables.pdf"));
    QFile::copy(pdf, QStringLiteral("Kalvo5 - Lateral - Variables.pdf"));
}

TEST(PrintedNumberTest, OneDecimalHalvesToEvenWithADot)
{
    struct Case {
        double value;
        const char* text;
    };
    const std::locale previous = std::locale::global(std::locale("C"));
    for (const Case c : {Case{0, "0.0"}, Case{-0.46, "-0.5"}, Case{81.25, "81.2"}, Case{-0.04, "0.0"},
                         Case{1234.56, "1234.6"}, Case{2.35, "2.4"}})
        EXPECT_EQ(PrintedNumber(c.value), c.text) << c.value;
    std::locale::global(previous);
}

TEST(ElidedStemTest, KeepsTheFirstWordTheEndAndWhereNamesPart)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7.5);
    const QFontMetrics fm(font);
    const QString incisor = QStringLiteral("Upper incisor to nasal line");
    const QString occlusal = QStringLiteral("Upper occlusal line to nasal line");
    const int room = fm.horizontalAdvance(QStringLiteral("Upper inc\u2026sal line"));
    const QChar ellipsis(0x2026);
    // Alone, a name keeps its first word and its end.
    EXPECT_EQ(ElidedStem(fm, incisor, fm.horizontalAdvance(incisor)), incisor);
    const QString alone = ElidedStem(fm, incisor, room);
    EXPECT_TRUE(alone.startsWith(QStringLiteral("Upper") + ellipsis)) << alone.toStdString();
    EXPECT_TRUE(alone.endsWith(QStringLiteral("line"))) << alone.toStdString();
    EXPECT_EQ(ElidedStem(fm, occlusal, room), alone);
    // Beside a name it would read as, each keeps the start of its own words too.
    const QString a = ElidedStem(fm, incisor, room, {occlusal});
    const QString b = ElidedStem(fm, occlusal, room, {incisor});
    EXPECT_TRUE(a.startsWith(QStringLiteral("Upper inc") + ellipsis)) << a.toStdString();
    EXPECT_TRUE(b.startsWith(QStringLiteral("Upper occ") + ellipsis)) << b.toStdString();
    EXPECT_TRUE(a.endsWith(QStringLiteral("line")) && b.endsWith(QStringLiteral("line")));
    EXPECT_LE(fm.horizontalAdvance(a), room);
    EXPECT_LE(fm.horizontalAdvance(b), room);
    // Names that shorten apart anyway are left as they are.
    EXPECT_EQ(ElidedStem(fm, incisor, room, {QStringLiteral("Upper lip to E-line")}), alone);
}
