// The letter to the patient read back from the PDF: salutations, categories,
// ages written in years and months, the height section and its uncertainty,
// the colour legend naming the colours of the settings, the languages, the word wrap and
// the letters that are refused before any page.

#include "PatientSheetsFixture.h"
#include "CDS.h"
#include "Date.h"
#include "PointDataIntf.h"
#include "Point.h"

#include <set>

namespace {

class LetterSheet : public PatientSheetsTest {
protected:
    LetterSheet()
    {
        TXMLEnvironment::RegisterRoot(shippedEnvDoc);
        shippedEnvDoc.LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Kalvo.cfg"));
        sheet.Environment = shippedEnvDoc.Root<IXMLEnvironment>();
        // Stage 1 is the last shown stage: dated, with ages, height and "re1".
        Stage(2)->SetVisible(false);
    }
    std::vector<TWord> Letter(const QString& language = "English")
    {
        return Print("Explanation", [&] { sheet.PrintLetter(language); });
    }
    // The patient is this many years old on the date of stage 1.
    void SetAge(double years, const QString& sex)
    {
        const double date = Stage(1)->Date()->GetDate();
        sheets.patient->Maindata()->BirthDateNode()->SetDate(date - std::floor(years * 365.25 + 0.5));
        sheets.patient->Maindata()->SexNode()->SetText(sex);
    }
    // The letter row whose text begins with the words of start.
    static QString RowStarting(const std::vector<TWord>& words, const QString& start)
    {
        for (int r = 1; r <= 50; ++r)
            if (RowTextBy(words, r, LetterRow).startsWith(start))
                return RowTextBy(words, r, LetterRow);
        return {};
    }
    QImage LetterPage() { return PdfPage(SheetPdf("Explanation"), dir.filePath("ink")); }
    // Stage 1 stays the last shown stage; stage 2 and a third simulation add entries to the legend.
    void ShowALongerLegend()
    {
        sheets.patient->Stages()->MoveChild(1, 0);
        Stage(2)->SetVisible(true);
        Stage(2)->SetStageType("TA");
        const auto growth =
            std::dynamic_pointer_cast<IXMLSimulation>(sheets.patient->Simulations()->AddChild("Simulation"));
        ASSERT_TRUE(growth);
        growth->SetChildText("No", "3", true);
        growth->SetChildText("Type", "Growth", true);
        growth->SetVisible(true);
    }
    // The mean colour of the clearly inked pixels of the word.
    static QColor Ink(const QImage& page, const TWord& w)
    {
        long r = 0, g = 0, b = 0, n = 0;
        for (int y = Px(w.yMin); y <= Px(w.yMax); ++y)
            for (int x = Px(w.xMin); x <= Px(w.xMax); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() < 600) {
                    r += c.red(), g += c.green(), b += c.blue(), ++n;
                }
            }
        return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor(Qt::white);
    }
    TXMLDocument shippedEnvDoc;
};

} // namespace

TEST_F(LetterSheet, SalutationFollowsSexAndAge)
{
    struct Case {
        QString language, sex;
        double years;
        QString row;
    };
    const Case cases[] = {
        {"English", "Female", 12, "Dear Ole (Your parents are welcome to read along with you)"},
        {"English", "Male", 18.0, "Dear Ole Hansen"},
        {"German", "Female", 12, "Liebe Ole (deine Eltern dürfen auch gerne mitlesen)"},
        {"German", "Male", 17.9, "Lieber Ole (deine Eltern dürfen auch gerne mitlesen)"},
        {"German", "", 30, "Liebe Ole Hansen"},
        {"Danish", "Male", 12, "Kære Ole (Dine forældre må godt læse med)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        SetAge(c.years, c.sex);
        const auto words = Letter(c.language);
        EXPECT_EQ(PdfInfo(SheetPdf("Explanation"), "Title"), "Kalvo5 - Explanation");
        EXPECT_EQ(RowTextBy(words, 1, LetterRow), c.row);
    }
}

TEST_F(LetterSheet, CategoriesChangeAtHalfAndOneAndAHalfYears)
{
    struct Case {
        double d;
        int item;
    };
    for (const Case& c : {Case{-1.6, 9}, Case{-1.5, 9}, Case{-1.4, 10}, Case{-0.5, 10}, Case{-0.4, 11},
                          Case{0.5, 11}, Case{0.6, 12}, Case{1.5, 12}, Case{1.6, 13}}) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(TSheetPrinter::LetterCategoryItem(10.0 + c.d, 10.0), c.item);
    }
    // Chronological age 10.5, skeletal 11.0 and dental 10.5 on the page.
    const auto words = Letter();
    const QString text = PdfText(SheetPdf("Explanation")).simplified();
    EXPECT_TRUE(
        text.contains("The results of our analysis show that your skeletal development is somewhat early for your age."));
    EXPECT_TRUE(text.contains("One might say you have average dental eruption."));
    EXPECT_EQ(RowStarting(words, "Your bone age"), "Your bone age is now: 11 years and 0 months");
    EXPECT_EQ(RowStarting(words, "Your dental age"), "Your dental age is now: 10 years and 6 months");
}

TEST_F(LetterSheet, AgesRoundToWholeMonthsWithTheCarryIntoYears)
{
    // 12 years and 11.6 months.
    sheets.patient->Maindata()->BirthDateNode()->SetDate(Stage(1)->Date()->GetDate() - 4736);
    const auto words = Letter();
    const QString row = RowStarting(words, "In comparison");
    EXPECT_EQ(row, "In comparison your real (chronological) age: 13 years and 0 months");
    for (const TWord& w : words)
        if (w.text == "13" && LetterRow(w) > 10) {
            EXPECT_NEAR(w.xMin, std::floor(kPageW / 1.8), 1.5);
        }
}

TEST_F(LetterSheet, HeightUncertaintyShrinksToNoneAtTheEndOfGrowth)
{
    struct Case {
        QString sex;
        double years;
        QString cm;
    };
    for (const Case& c : {Case{"Male", 14.9, "4 cm"}, Case{"Female", 14.9, "2 cm"}, Case{"Female", 16, "0 cm"}}) {
        SCOPED_TRACE(c.cm.toStdString());
        SetAge(c.years, c.sex);
        const auto words = Letter();
        EXPECT_EQ(RowStarting(words, "with a degree"), "with a degree of uncertainty in both directions about: " + c.cm);
        EXPECT_EQ(RowStarting(words, "Based on"), "Based on your present height: 150 cm");
        EXPECT_EQ(RowStarting(words, "Your probable"), "Your probable final height is calculated to be: 181 cm");
    }
    // A measured height without a prediction tells the height and neither a prediction nor its uncertainty.
    Stage(1)->CDS()->GetPredictedHeightNode()->SetText("");
    {
        const auto words = Letter();
        const QString text = PdfText(SheetPdf("Explanation"));
        EXPECT_EQ(RowStarting(words, "Based on"), "Based on your present height: 150 cm");
        EXPECT_EQ(RowStarting(words, "Your probable"), "");
        EXPECT_EQ(RowStarting(words, "with a degree"), "");
        EXPECT_FALSE(text.contains("-1"));
        EXPECT_TRUE(text.contains("This information, together with other data"));
    }
    Stage(1)->CDS()->GetPredictedHeightNode()->SetText("181");
    // Without the measured height the section is left out, the predicted height notwithstanding.
    Stage(1)->HeightNode()->SetText("");
    const auto words = Letter();
    EXPECT_FALSE(PdfText(SheetPdf("Explanation")).contains("ABOUT PREDICTION"));
    EXPECT_TRUE(PdfText(SheetPdf("Explanation")).contains("ABOUT YOUR DENTAL AGE"));
}

TEST_F(LetterSheet, ColourLegendNamesEachShownTypeOnceInItsColour)
{
    const IXMLEnvironmentPtr env = sheet.Environment;
    struct Case {
        QString type1, type2;
        QString word, colorKey;
        // Whether the word leaves room before the description column.
        bool fits = true;
    };
    // The words name the colours of the settings: "BS" is turquoise, "TP" blue.
    const Case cases[] = {
        // A "TP" and a "BS" stage: one entry, in the colour of "BS".
        {"BS", "TP", "TURQUOISE", "Stage.Colors.BS", false},
        // Documents carry "GP" for the growth-observation stage.
        {"GP", "TP", "GREEN", "Stage.Colors.GP"},
        {"MA", "TA", "PURPLE", "Stage.Colors.TA"},
        // An "MS" stage without an "MA" one is named in its own colour.
        {"MS", "SS", "BROWN", "Stage.Colors.MS"},
    };
    env->SetPropertyText("Stage.Colors.MS", "19350");
    env->SetPropertyText("Stage.Colors.SS", "32768");
    // The simulations, shown throughout, in the colours the letter's own words name.
    env->SetPropertyText("Simulation.Colors.Ortho", "16711935");
    env->SetPropertyText("Simulation.Colors.Surgical", "33023");
    Stage(2)->SetVisible(true);
    Stage(2)->Date()->SetDate(EncodeDate(2012, 1, 1));
    const IXMLPointPtr re1 = Stage(2)->Lateral()->AddPoint("re1");
    re1->SetXY(-1000, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.toStdString() + " " + c.type1.toStdString());
        Stage(1)->SetStageType(c.type1);
        Stage(2)->SetStageType(c.type2);
        const auto words = Letter();
        const auto found = FindAll(words, c.word);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(Near(Ink(LetterPage(), found.front()).rgb(), WindowColor(env->GetColor(c.colorKey))));
        // Its description begins on the same row at the description column, or after a wider word.
        const auto after = std::find_if(words.begin(), words.end(), [&](const TWord& w) {
            return LetterRow(w) == LetterRow(found.front()) && w.xMin > found.front().xMax;
        });
        ASSERT_NE(after, words.end());
        if (c.fits)
            EXPECT_NEAR(after->xMin, std::floor(kPageW / 5), 1.5);
        else
            EXPECT_GT(after->xMin, std::floor(kPageW / 5) + 1.5);
        // Every description of the legend starts where this one does.
        for (const char* other : {"MAGENTA", "ORANGE"}) {
            const auto found2 = FindAll(words, other);
            ASSERT_EQ(found2.size(), 1u) << other;
            const auto next = std::find_if(words.begin(), words.end(), [&](const TWord& w) {
                return LetterRow(w) == LetterRow(found2.front()) && w.xMin > found2.front().xMax;
            });
            ASSERT_NE(next, words.end());
            EXPECT_NEAR(next->xMin, after->xMin, 1.0) << other;
        }
    }
    // Both simulations shown: magenta for the orthodontic one, orange for the surgical one.
    const auto words = Letter();
    EXPECT_EQ(FindAll(words, "MAGENTA").size(), 1u);
    EXPECT_EQ(FindAll(words, "ORANGE").size(), 1u);
}

TEST_F(LetterSheet, ColourWordsNameTheColoursTheTracingsAreDrawnIn)
{
    struct Case {
        QString language, colour, word;
    };
    const Case cases[] = {
        // The shipped colour of every stage and simulation type.
        {"English", "Stage.Colors.MA", "RED"},
        {"English", "Stage.Colors.GA", "GREEN"},
        {"English", "Stage.Colors.GP", "GREEN"},
        {"English", "Stage.Colors.TP", "BLUE"},
        {"English", "Stage.Colors.BS", "TURQUOISE"},
        {"English", "Stage.Colors.TA", "PURPLE"},
        {"English", "Stage.Colors.PS", "MAGENTA"},
        {"English", "Stage.Colors.AS", "ORANGE"},
        {"English", "Stage.Colors.RP", "BLUE-GREEN"},
        {"English", "Stage.Colors.SA", "OLIVE GREEN"},
        {"English", "Stage.Colors.SS", "DARK BLUE"},
        {"English", "Stage.Colors.MS", "DARK RED"},
        {"English", "Simulation.Colors.Ortho", "LIGHT GREEN"},
        {"English", "Simulation.Colors.Surgical", "LIGHT BLUE"},
        {"English", "Simulation.Colors.Growth", "VIOLET"},
        // Colours the user may choose, by their window colour value, near a named one or on it.
        {"English", "0", "BLACK"},
        {"English", "1315860", "BLACK"},
        {"English", "19350", "BROWN"},
        {"English", "1262987", "BROWN"},
        {"English", "42495", "ORANGE"},
        {"English", "200", "RED"},
        {"English", "8421504", "GREY"},
        // The words of the letter's own language; its texts' colour words where they name the colour.
        {"Danish", "0", "SORT"},
        {"Danish", "Stage.Colors.MA", "RØD"},
        {"Danish", "Stage.Colors.PS", "LILLA"},
        {"German", "Stage.Colors.BS", "TÜRKIS"},
        {"German", "19350", "BRAUN"},
        {"Groenlandica", "0", "QERNETOQ"},
        {"Groenlandica", "Stage.Colors.AS", "SUNGAARUJUTTOQ"},
    };
    const IXMLEnvironmentPtr env = sheet.Environment;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.language + " " + c.colour).toStdString());
        QStringList items;
        if (c.language == "Danish")
            TSheetPrinter::InitDKLetter(items);
        else if (c.language == "German")
            TSheetPrinter::InitDELetter(items);
        else if (c.language == "Groenlandica")
            TSheetPrinter::InitGLLetter(items);
        else
            TSheetPrinter::InitUSLetter(items);
        const TColor window = c.colour.contains('.') ? env->GetColor(c.colour) : TColor(c.colour.toLongLong());
        EXPECT_EQ(TSheetPrinter::LetterColourWord(c.language, items, WindowColor(window)), c.word);
    }
    // On the page: a changed setting changes the word, printed in that colour.
    env->SetPropertyText("Stage.Colors.MA", "0");
    Stage(1)->SetStageType("MA");
    const auto words = Letter();
    ASSERT_EQ(FindAll(words, "BLACK").size(), 1u);
    EXPECT_TRUE(FindAll(words, "RED").empty());
    const QColor ink = Ink(LetterPage(), FindAll(words, "BLACK").front());
    EXPECT_TRUE(ink.red() < 70 && ink.green() < 70 && ink.blue() < 70) << ink.name().toStdString();
}

TEST_F(LetterSheet, GreenlandicWritesUnitsFirstAndFurtherRight)
{
    // Colours that the letter's own colour words name: black, magenta, and blue or orange.
    sheet.Environment->SetPropertyText("Stage.Colors.MA", "0");
    sheet.Environment->SetPropertyText("Simulation.Colors.Ortho", "16711935");
    // How far right of the colour word its description starts.
    const auto description = [](const std::vector<TWord>& words, const QString& word) {
        const TWord colour = WordOf(words, word);
        const auto next = std::find_if(words.begin(), words.end(), [&](const TWord& w) {
            return LetterRow(w) == LetterRow(colour) && w.xMin > colour.xMin + 1;
        });
        EXPECT_NE(next, words.end()) << word.toStdString();
        return next == words.end() ? 0.0 : next->xMin - colour.xMax;
    };
    struct Case {
        QString surgical, longest;
        bool atColumn;
    };
    // Descriptions start at a quarter of the page, or all after the longest colour word.
    for (const Case& c : {Case{"16711680", "TUNGUJORTOQ", true}, Case{"33023", "SUNGAARUJUTTOQ", false}}) {
        SCOPED_TRACE(c.longest.toStdString());
        sheet.Environment->SetPropertyText("Simulation.Colors.Surgical", c.surgical);
        const auto words = Letter("Groenlandica");
        EXPECT_EQ(RowStarting(words, "Saarngitit ukiui massakkut:"),
                  "Saarngitit ukiui massakkut: ukiut : 11 qaammatillu : 0");
        const auto units = FindAll(words, "ukiut");
        ASSERT_FALSE(units.empty());
        EXPECT_NEAR(units.front().xMin, std::floor(kPageW / 1.45), 1.5);
        const TWord black = WordOf(words, "QERNETOQ"), longest = WordOf(words, c.longest);
        const double blackAt = black.xMax + description(words, "QERNETOQ");
        const double longestAt = longest.xMax + description(words, c.longest);
        EXPECT_NEAR(blackAt, longestAt, 1.0);
        EXPECT_GT(longestAt, longest.xMax + 1);
        if (c.atColumn)
            EXPECT_NEAR(blackAt, std::floor(kPageW / 4), 1.5);
        else
            EXPECT_GT(blackAt, std::floor(kPageW / 4) + 1.5);
    }
}

TEST_F(LetterSheet, EveryLanguageHasAllItems)
{
    for (auto init : {&TSheetPrinter::InitDKLetter, &TSheetPrinter::InitUSLetter, &TSheetPrinter::InitDELetter,
                      &TSheetPrinter::InitGLLetter}) {
        QStringList items;
        init(items);
        ASSERT_EQ(items.size(), 57);
        for (int i = 0; i < 57; ++i)
            EXPECT_FALSE(items[i].trimmed().isEmpty()) << i;
        EXPECT_EQ(items[24], "cm");
    }
    QStringList english;
    TSheetPrinter::InitUSLetter(english);
    EXPECT_TRUE(english[5].contains("your face"));
    EXPECT_FALSE(english[5].contains("  "));
    EXPECT_TRUE(english[25].endsWith("HEIGHT "));
    // The English prose reads correctly.
    struct Slip {
        int item;
        QString right, wrong;
    };
    for (const Slip& c : {Slip{8, "analysis show that", "analysis shows"},
                          Slip{41, "This tracing represents", "tracing or represents"},
                          Slip{49, "results are stable", "results is"},
                          Slip{51, "planned changes in tooth", "planned changed"}}) {
        EXPECT_TRUE(english[c.item].contains(c.right)) << c.item;
        EXPECT_FALSE(english[c.item].contains(c.wrong)) << c.item;
    }
}

TEST_F(LetterSheet, LettersThatCannotBeWrittenAreRefusedBeforeAnyPage)
{
    struct Case {
        QString language;
        std::function<void()> spoil;
        QString message;
    };
    const Case cases[] = {
        {"Klingon", [] {}, "Language \"Klingon\" not supported for letters"},
        {"English", [&] { Stage(1)->SetVisible(false); }, "shown stage"},
        {"English", [&] { sheets.patient->Maindata()->BirthDateNode()->SetText(""); }, "birth date"},
        {"English", [&] { Stage(1)->Date()->SetText(""); }, "date of stage 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TReportPatient fresh(ReportsData("Sheets.k4xd"));
        sheets.patient = fresh.patient;
        sheet.Patient = fresh.patient;
        Stage(2)->SetVisible(false);
        c.spoil();
        prompter.ClearRecords();
        EXPECT_FALSE(sheet.PrintSheet("Explanation", [&] { sheet.PrintLetter(c.language); }));
        EXPECT_FALSE(QFileInfo::exists(SheetPdf("Explanation")));
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.contains(c.message)) << prompter.Messages[0].Text.toStdString();
    }
}

TEST_F(LetterSheet, WordWrapKeepsLinesInsideAndGivesOverlongWordsARow)
{
    int empty = 0, overlong = 0, wrapped = 0;
    const QString many = QString("word ").repeated(60).trimmed();
    double xr = 0;
    const auto words = Print("Wrap", [&] {
        sheet.BeginPrintingPortrait("Wrap", false);
        xr = sheet.W * 0.9;
        empty = sheet.PrintWrappedText("", 2, sheet.W * 0.1, xr);
        // A first word wider than the line follows an empty row.
        overlong = sheet.PrintWrappedText("Pneumonoultramicroscopic next", 10, sheet.W * 0.8, xr);
        wrapped = sheet.PrintWrappedText(many, 20, sheet.W * 0.1, xr);
    });
    EXPECT_EQ(empty, 3);
    EXPECT_EQ(overlong, 13);
    const TWord longWord = WordOf(words, "Pneumonoultramicroscopic");
    EXPECT_EQ(LetterRow(longWord), 11);
    EXPECT_EQ(LetterRow(WordOf(words, "next")), 12);
    // Sixty words over several rows, none beyond the right edge, none lost.
    const auto all = FindAll(words, "word");
    EXPECT_EQ(all.size(), 60u);
    EXPECT_GT(wrapped, 22);
    for (const TWord& w : all)
        EXPECT_LE(w.xMax, xr * 72.0 / 600 + 0.5);
    EXPECT_EQ(LetterRow(all.back()), wrapped - 1);
}

TEST_F(LetterSheet, AfterAColouredSheetTheLetterStartsInBlack)
{
    // The coordinates sheet ends in a stage's colour; the next job's page starts black.
    Stage(1)->SetStageType("TA");
    Print("Cephalometric Coordinates - Lateral", [&] { sheet.PrintCephalometricCoordinates("Lateral"); });
    Stage(1)->SetStageType("MA");
    const auto words = Letter();
    const QImage page = LetterPage();
    for (const char* word : {"Dear", "ABOUT", "Sincerely"}) {
        const QColor ink = Ink(page, WordOf(words, word));
        EXPECT_TRUE(ink.red() < 70 && ink.green() < 70 && ink.blue() < 70) << word << " " << ink.name().toStdString();
    }
}

TEST_F(LetterSheet, ALetterTooLongForOnePageGoesOnOverleafClearOfTheLogo)
{
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    ShowALongerLegend();
    // The logo: 8 mm high at the page's bottom-left corner, as wide as its bitmap's proportions give.
    const double logoTop = kPageH - 8 * 72 / 25.4 - 0.5;
    const double logoRight = 8.0 * 460 / 90 * 72 / 25.4;
    struct Case {
        QString language, closing;
        size_t pages;
    };
    // The German and the Greenlandic prose are the longer.
    const Case cases[] = {
        {"English", "Sincerely", 1},
        {"Danish", "Med", 1},
        {"German", "Mit", 2},
        {"Groenlandica", "Inuulluaqqusillunga", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        Letter(c.language);
        const auto pages = PdfWordsByPage(SheetPdf("Explanation"));
        ASSERT_EQ(pages.size(), c.pages);
        for (const auto& page : pages)
            for (const TWord& w : page)
                EXPECT_FALSE(w.xMin < logoRight && w.yMax > logoTop) << w.text.toStdString();
        // The closing ends the last page; a next page starts at the first row, as the first does.
        const auto closing = FindAll(pages.back(), c.closing);
        ASSERT_EQ(closing.size(), 1u);
        if (c.pages > 1) {
            EXPECT_EQ(LetterRow(pages.back().front()), 1);
        }
        for (const TWord& w : pages.back())
            EXPECT_LE(w.yMin, closing.front().yMin);
    }
}

TEST_F(LetterSheet, LabelsEndBeforeTheirValues)
{
    for (const QString language : {"English", "Danish", "German", "Groenlandica"}) {
        SCOPED_TRACE(language.toStdString());
        const double x2 = std::floor(kPageW / (language == "Groenlandica" ? 1.45 : 1.8));
        const auto words = Letter(language);
        // The rows of the ages and heights: a value at the value column, its label before it.
        int values = 0;
        for (const TWord& value : words) {
            if (std::abs(value.xMin - x2) > 1.5)
                continue;
            ++values;
            for (const TWord& w : words)
                if (LetterRow(w) == LetterRow(value) && w.xMin < value.xMin) {
                    EXPECT_LT(w.xMax, value.xMin) << w.text.toStdString() << " " << value.text.toStdString();
                }
        }
        // Bone age, real age, dental age and the three heights (and any word of a paragraph starting there).
        EXPECT_GE(values, 6);
    }
}

TEST_F(LetterSheet, OneYearOrMonthTakesTheSingularInEachLanguage)
{
    // 12 years and 1 month (31 days) on the date of stage 1; the dental age is 10 years and 6 months.
    sheets.patient->Maindata()->BirthDateNode()->SetDate(Stage(1)->Date()->GetDate() - 4383 - 31);
    struct Case {
        QString language, label, age;
    };
    const Case cases[] = {
        {"English", "In comparison", "12 years and 1 month"},
        {"Danish", "Til sammenligning", "12 år og 1 måned"},
        {"German", "Zum Vergleich", "12 Jahre und 1 Monat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        const auto words = Letter(c.language);
        EXPECT_TRUE(RowStarting(words, c.label).endsWith(c.age)) << RowStarting(words, c.label).toStdString();
        const QString text = PdfText(SheetPdf("Explanation")).simplified();
        EXPECT_FALSE(text.contains("Monaten"));
        EXPECT_FALSE(text.contains("1 months"));
        EXPECT_FALSE(text.contains("gennemsnitlig "));
        EXPECT_FALSE(text.contains("mittel"));
    }
}

TEST_F(LetterSheet, TheTracingsAreCountedAsPrinted)
{
    struct Case {
        QString language, clause;
    };
    const Case cases[] = {
        {"English", "where %1 tracings have been placed on top of each other"},
        {"Danish", "hvor %1 tegninger er lagt oven på hinanden"},
        {"German", "wobei %1 Durchzeichnungen übereinandergelegt sind"},
    };
    const QStringList counts[] = {{"two", "to", "zwei"}, {"three", "tre", "drei"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        const int shown = sheets.patient->GetNoVisibleAnalyses("Lateral");
        ASSERT_GE(shown, 2);
        ASSERT_LE(shown, 3);
        Letter(c.language);
        const QString text = PdfText(SheetPdf("Explanation")).simplified();
        const int k = &c - cases;
        EXPECT_TRUE(text.contains(c.clause.arg(counts[shown - 2][k]))) << text.toStdString();
    }
}

TEST_F(LetterSheet, OneTracingIsSpokenOfInTheSingularInEachLanguage)
{
    for (const IXMLSimulationPtr& s : sheets.patient->Simulations()->ChildrenAs<IXMLSimulation>())
        s->SetVisible(false);
    ASSERT_EQ(sheets.patient->GetNoVisibleAnalyses("Lateral"), 1);
    struct Case {
        QString language, singular;
        // Texts of the several tracings that a letter of one must not hold.
        QStringList plural;
    };
    const Case cases[] = {
        {"English", "WHAT WE CAN LEARN FROM THE TRACING The tracing shows a side view of your head. It is made",
         {"The tracings", "different colors", "small tracings", "THE TRACINGS"}},
        {"Danish", "HVAD VI KAN LÆRE AF TEGNINGEN Tegningen viser dit hoved fra siden.",
         {"Tegningerne", "forskellige farver", "små tegninger", "TEGNINGERNE"}},
        {"German", "WAS UNS DIE DURCHZEICHNUNG ZEIGT Die Durchzeichnung zeigt deinen Kopf von der Seite.",
         {"Die Durchzeichnungen", "verschiedenen Farben", "kleinen Durchzeichnungen", "DURCHZEICHNUNGEN"}},
        {"Groenlandica", "Titartagaq niaqqutit saneqqummit isikkua takutippaa.",
         {"Titartakkat niaqqutit", "Qalipaatit assigiinngitsut", "titartagai mikisut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        Letter(c.language);
        const QString text = PdfText(SheetPdf("Explanation")).simplified();
        EXPECT_TRUE(text.contains(c.singular)) << text.toStdString();
        for (const QString& plural : c.plural)
            EXPECT_FALSE(text.contains(plural)) << plural.toStdString();
    }
    // The question of the skeletal age section asks.
    Letter("English");
    EXPECT_TRUE(PdfText(SheetPdf("Explanation")).simplified().contains("until late in adolescence?"));
}

TEST_F(LetterSheet, FurtherPagesNameThePatientAndTheClosingKeepsItsRows)
{
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    ShowALongerLegend();
    for (const QString language : {"English", "Danish", "German", "Groenlandica"}) {
        SCOPED_TRACE(language.toStdString());
        Letter(language);
        const auto pages = PdfWordsByPage(SheetPdf("Explanation"));
        ASSERT_GE(pages.size(), 1u);
        // A first page that goes on overleaf is filled down to its foot, not broken at half.
        if (pages.size() > 1) {
            double lowest = 0;
            for (const TWord& w : pages[0])
                lowest = std::max(lowest, w.yMax);
            EXPECT_GT(lowest, 0.8 * kPortrait.height());
        }
        for (size_t p = 1; p < pages.size(); ++p) {
            EXPECT_EQ(RowTextBy(pages[p], 1, LetterRow), "Ole Hansen");
            // More than the closing and a line or two go overleaf.
            std::set<int> rows;
            for (const TWord& w : pages[p])
                rows.insert(LetterRow(w));
            EXPECT_GT(rows.size(), 5u);
        }
        for (const auto& page : pages)
            ExpectClearPage(page, kPortrait, 8.0 * 460 / 90 * 72 / 25.4);
    }
}
