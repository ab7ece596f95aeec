// The letter to the patient ("Explanation"): in plain words and the language of
// the settings, what the last shown stage says about skeletal and dental age and
// the adult height, and what the colours of the printed tracings mean.

#include "KalvoPrinter.h"

#include "CDS.h"
#include "Date.h"
#include "Maindata.h"
#include "MathLib.h"
#include "SexRule.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "StringLib.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The texts of the language; false for a language without letter texts.
bool LetterItems(const QString& language, QStringList& items)
{
    if (language == QLatin1String("Danish"))
        TKalvoPrinter::InitDKLetter(items);
    else if (language == QLatin1String("English") || language == QLatin1String("EnglishUS"))
        TKalvoPrinter::InitUSLetter(items);
    else if (language == QLatin1String("German"))
        TKalvoPrinter::InitDELetter(items);
    else if (language == QLatin1String("Groenlandica"))
        TKalvoPrinter::InitGLLetter(items);
    else
        return false;
    return true;
}

// The words after one year and one month where the language's plurals (items 15
// and 16) do not fit a count of one; empty where they do.
struct TSingularAgeWords {
    const char* year;
    const char* month;
};

TSingularAgeWords SingularAgeWords(const QString& language)
{
    if (language == QLatin1String("Danish"))
        return {"år og", "måned"};
    if (language == QLatin1String("German"))
        return {"Jahr und", "Monat"};
    if (language == QLatin1String("English") || language == QLatin1String("EnglishUS"))
        return {"year and", "month"};
    return {nullptr, nullptr};
}

// A small count as a word of the language, else in digits.
QString CountWord(const QString& language, int n)
{
    static const char* const english[] = {"two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    static const char* const danish[] = {"to", "tre", "fire", "fem", "seks", "syv", "otte", "ni", "ti"};
    static const char* const german[] = {"zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn"};
    static const char* const greenlandic[] = {"marluk", "pingasut", "sisamat", "tallimat"};
    const auto pick = [n](const char* const* words, int size) {
        return n >= 2 && n < 2 + size ? QString::fromUtf8(words[n - 2]) : QString::number(n);
    };
    if (language == QLatin1String("Danish"))
        return pick(danish, 9);
    if (language == QLatin1String("German"))
        return pick(german, 9);
    if (language == QLatin1String("Groenlandica"))
        return pick(greenlandic, 4);
    return pick(english, 9);
}

// The tracings' sentence with its bracketed clause for the count of tracings laid
// on each other, or without it for a single one.
QString TracingsText(const QString& text, const QString& language, int count)
{
    static const QRegularExpression clause(QStringLiteral("\\[([^\\]]*)\\]"));
    QString result = text;
    const QRegularExpressionMatch m = clause.match(result);
    if (!m.hasMatch())
        return result;
    const QString inner = count >= 2 ? m.captured(1).arg(CountWord(language, count)) : QString();
    return result.replace(m.capturedStart(), m.capturedLength(), inner);
}

// Years of an age element; negative for an empty age or "Adult".
double AgeYears(const IXMLAgePtr& age)
{
    return age ? age->GetAge() / 365.25 : -1.0;
}

} // namespace

int TKalvoPrinter::LetterCategoryItem(double chronYears, double years)
{
    const double d = chronYears - years;
    if (d <= -1.5)
        return 9;
    if (d <= -0.5)
        return 10;
    if (d <= 0.5)
        return 11;
    if (d <= 1.5)
        return 12;
    return 13;
}

namespace {

// What the letter reads of the last shown stage and the main data.
struct TLetterFacts {
    double chronYears = 0, skelYears = -1, dentYears = -1, predictedHeight = -1;
    QString height, sex, firstName, lastName;
    bool tracings = false;
};

QString NodeText(const IXMLNodePtr& node)
{
    return node ? node->Text() : QString();
}

} // namespace

int TKalvoPrinter::LetterRowY(int row) const
{
    return int(std::floor((0.02 * row + 0.01) * H));
}

int TKalvoPrinter::LetterRowOnPage(int row)
{
    const QFontMetricsF fm(Canvas().font(), Canvas().device());
    const bool early = FLetterPage == 0 && FLetterBreakRow > 0 && row > FLetterBreakRow;
    if (!early && LetterRowY(row) + fm.height() <= TextBottom()) {
        if (FLetterPage == 0)
            FLetterLastRow = std::max(FLetterLastRow, row);
        return row;
    }
    return LetterNewPage();
}

int TKalvoPrinter::LetterNewPage()
{
    ++FLetterPage;
    if (FLetterDry)
        return 2;
    NewPage();
    // Every page of the letter names whom it is for.
    const QFont font = Canvas().font();
    SetBold(false);
    TextOut(int(std::floor(W / 10.0)), LetterRowY(1), FLetterName);
    Canvas().setFont(font);
    return 2;
}

int TKalvoPrinter::PrintWrappedText(const QString& text, int row, double x, double xr)
{
    const QFontMetricsF fm(Canvas().font(), Canvas().device());
    const double room = xr - x;
    QString line;
    bool started = false;
    // Split at single blanks: two blanks in a row keep an empty word, so they stay two.
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString longer = started ? line + QLatin1Char(' ') + word : word;
        if (fm.horizontalAdvance(longer) <= room) {
            line = longer;
            started = true;
            continue;
        }
        row = LetterRowOnPage(row);
        TextOut(int(x), LetterRowY(row++), line);
        line = word;
        started = true;
    }
    row = LetterRowOnPage(row);
    TextOut(int(x), LetterRowY(row), line);
    return row + 1;
}

int TKalvoPrinter::PrintWrappedTextPair(const QString& text1, const QString& text2, const QString& text3,
                                        const QString& text4, int row, double x, double xr)
{
    QString paragraph = text1;
    for (const QString* t : {&text2, &text3, &text4}) {
        if (t->isEmpty())
            break;
        paragraph += QLatin1Char(' ') + *t;
    }
    return PrintWrappedText(paragraph, row, x, xr);
}

void TKalvoPrinter::PrintLetter(const QString& language)
{
    QStringList items;
    if (!LetterItems(language, items))
        throw EKalvoError(QStringLiteral("Language \"") + language + QStringLiteral("\" not supported for letters"));

    // Without a shown stage, a birth date and the stage's date the letter would
    // address the patient by a made-up age; it is refused before any page.
    const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr;
    const IXMLStagePtr stage = stages ? stages->GetLastVisibleStage() : nullptr;
    if (!stage)
        throw EKalvoError(QStringLiteral("The letter needs a shown stage."));
    const IXMLMaindataPtr md = Patient->Maindata();
    const IXMLDatePtr birthNode = md ? md->BirthDateNode() : nullptr;
    const double birth = birthNode ? birthNode->GetDate() : -1;
    if (birth < 0)
        throw EKalvoError(QStringLiteral("The letter needs the patient's birth date."));
    const double date = StageDate(stage);
    if (date < 0)
        throw EKalvoError(QStringLiteral("The letter needs the date of stage %1.").arg(stage->No()));

    TLetterFacts facts;
    facts.chronYears = (date - birth) / 365.25;
    if (const IXMLCDSPtr cds = stage->CDS()) {
        facts.skelYears = AgeYears(cds->GetSkeletalAge());
        facts.dentYears = AgeYears(cds->GetDentalAge());
        facts.predictedHeight = cds->GetPredictedHeight();
    }
    facts.height = NodeText(stage->HeightNode());
    facts.sex = NodeText(md->SexNode());
    facts.firstName = NodeText(md->FirstNameNode());
    facts.lastName = NodeText(md->LastNameNode());
    const IXMLPointDataPtr lateral = stage->Lateral();
    facts.tracings = lateral && lateral->GetPointExists(QStringLiteral("re1"));

    BeginPrintingPortrait(QStringLiteral("Explanation"), true);
    // The columns of the page just measured.
    const bool greenlandic = language == QLatin1String("Groenlandica");
    const double x1 = std::floor(W / 10.0);
    const double x2 = std::floor(W / (greenlandic ? 1.45 : 1.8));
    const double x3 = std::floor(W / (greenlandic ? 4.0 : 5.0));
    const double xr = std::floor(9.0 * W / 10);
    QFont font = Canvas().font();
    const int size = font.pointSize();
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(10);
    Canvas().setFont(font);
    SetFontColor(Qt::black);

    // One tracing (the portrait sheet) is spoken of in the singular, without the jaws it does not show.
    const int tracings = Patient->GetNoVisibleAnalyses(QStringLiteral("Lateral"));
    if (tracings < 2)
        UseOneTracingTexts(language, items);
    const auto paragraph = [&](const QString& text, int row) { return PrintWrappedText(text, row, x1, xr); };
    const auto ageValue = [&](double years) {
        QString s;
        FormatAgeYearsMonths(s, years);
        const QString y = s.section(QLatin1Char(':'), 0, 0);
        const QString m = s.section(QLatin1Char(':'), 1).left(2);
        if (greenlandic)
            return items[15] + QLatin1Char(' ') + y + QLatin1Char(' ') + items[16] + QLatin1Char(' ') + m;
        // One year and one month take the singular.
        const TSingularAgeWords one = SingularAgeWords(language);
        const QString yearWord = one.year && y.toInt() == 1 ? QString::fromUtf8(one.year) : items[15];
        const QString monthWord = one.month && m.toInt() == 1 ? QString::fromUtf8(one.month) : items[16];
        return y + QLatin1Char(' ') + yearWord + QLatin1Char(' ') + m + QLatin1Char(' ') + monthWord;
    };
    // A label and its value on the label's last row; the label wraps before the value's
    // column, so that a long one ("Deine voraussichtliche Endgröße ...") is not written over.
    const auto labelled = [&](const QString& label, const QString& value, int row) {
        row = PrintWrappedText(label, row, x1, x2 - TextWidth(QStringLiteral(" ")));
        TextOut(int(x2), LetterRowY(row - 1), value);
        return row;
    };

    // Where the letter's closing lands: it is kept with the rows before it, by ending
    // the first page a few rows early when the closing would stand overleaf nearly alone.
    struct TLetterPlan {
        int closingPage = 0, closingRow = 0;
    };
    const auto write = [&] {
    TLetterPlan plan;
    const auto heading = [&](const QString& text, int row) {
        SetBold(true);
        row = paragraph(text, row);
        SetBold(false);
        return row;
    };
    const bool female = !IsMale(facts.sex);
    QString salutation = items[female ? 0 : 1] + QLatin1Char(' ') + facts.firstName + QLatin1Char(' ')
                         + (facts.chronYears < 18 ? items[2] : facts.lastName);
    int r = heading(salutation, 1);

    if (facts.skelYears > 0 && facts.skelYears < 21) {
        r = heading(items[3], r + 1);
        r = paragraph(items[4], r);
        r = paragraph(items[5], r);
        r = PrintWrappedTextPair(items[6], items[7], {}, {}, r, x1, xr);
        r = paragraph(items[8] + QLatin1Char(' ') + items[LetterCategoryItem(facts.chronYears, facts.skelYears)]
                          + QLatin1Char(' ') + items[14],
                      r);
        r = labelled(items[17], ageValue(facts.skelYears), r);
        r = labelled(items[18], ageValue(facts.chronYears), r);
        if (facts.dentYears > 0 && facts.dentYears < 99) {
            r = heading(items[19], r);
            r = paragraph(items[20], r);
            r = labelled(items[21], ageValue(facts.dentYears), r);
            r = paragraph(items[22] + QLatin1Char(' ') + items[LetterCategoryItem(facts.chronYears, facts.dentYears)]
                              + QLatin1Char(' ') + items[23],
                          r);
        }
        if (!facts.height.isEmpty()) {
            const QString cm = QLatin1Char(' ') + items[24];
            int uncertainty = (female ? 16 : 18) - int(std::floor(facts.chronYears));
            if (uncertainty < 1)
                uncertainty = 0;
            r = heading(items[25], r);
            r = paragraph(items[26], r);
            r = labelled(items[27], facts.height + cm, r);
            // Without a predicted height there is no prediction, nor an uncertainty of one, to tell.
            if (facts.predictedHeight > 0) {
                r = labelled(items[28], QString::number(RoundEven(facts.predictedHeight)) + cm, r);
                r = labelled(items[29], QString::number(uncertainty) + cm, r);
            }
            r = paragraph(items[30], r);
        }
    }

    if (facts.tracings) {
        r = heading(items[31], r);
        r = paragraph(TracingsText(items[32], language, tracings), r);
        r = PrintWrappedTextPair(items[33], items[34], items[35], items[36], r, x1, xr);
        r = paragraph(items[37], r);
        // The word names the colour the tracings are drawn in, whatever the settings chose.
        struct TLegendRow {
            QColor colour;
            QString word, description;
        };
        std::vector<TLegendRow> legend;
        for (const TLetterColourEntry& entry : LetterColourEntries()) {
            const QColor colour =
                Environment ? WindowColor(Environment->GetColor(entry.colorKey)) : QColor(Qt::black);
            legend.push_back({colour, LetterColourWord(language, items, colour), items[entry.item + 1]});
        }
        // The descriptions share one column; a colour word wider than the room
        // before it ("SUNGAARUJUTTOQ", "LIGHT GREEN") moves the column right for all.
        SetBold(true);
        double column = x3;
        for (const TLegendRow& row : legend)
            column = std::max(column, x1 + TextWidth(row.word + QLatin1Char(' ')));
        for (const TLegendRow& row : legend) {
            // The word and the first line of its description share a row, on one page.
            r = LetterRowOnPage(r);
            SetFontColor(row.colour);
            SetBold(true);
            TextOut(int(x1), LetterRowY(r), row.word);
            SetBold(false);
            SetFontColor(Qt::black);
            r = PrintWrappedText(row.description, r, column, xr);
        }
        SetBold(false);
    }

    const int closing = LetterRowOnPage(r + 1);
    TextOut(int(x1), LetterRowY(closing), items[56]);
    plan.closingPage = FLetterPage;
    plan.closingRow = closing;
    return plan;
    };
    FLetterName = facts.firstName + QLatin1Char(' ') + facts.lastName;
    FLetterDry = true;
    FLetterPage = 0;
    FLetterBreakRow = 0;
    FLetterLastRow = 0;
    const TLetterPlan plan = write();
    FLetterDry = false;
    FLetterPage = 0;
    // Fewer than four rows of text before the closing on its page: as many of the first
    // page's last rows go over with it, rather than a whole section and half a page.
    constexpr int kRowsWithClosing = 4;
    const int rowsBefore = plan.closingRow - 3;
    if (plan.closingPage == 1 && rowsBefore < kRowsWithClosing)
        FLetterBreakRow = FLetterLastRow - (kRowsWithClosing - std::max(0, rowsBefore));
    write();
    FLetterBreakRow = 0;
    font.setPointSize(size);
    Canvas().setFont(font);
    EndPrinting();
}

std::vector<TKalvoPrinter::TLetterColourEntry> TKalvoPrinter::LetterColourEntries() const
{
    std::vector<TLetterColourEntry> entries;
    const IXMLStagesPtr stages = Patient->Stages();
    const IXMLSimulationsPtr sims = Patient->Simulations();
    const auto stageShown = [&](const char* type) {
        return stages && stages->FindVisibleWithType(QString::fromLatin1(type)) != nullptr;
    };
    const auto simShown = [&](const char* type) {
        return sims && sims->FindVisibleWithType(QString::fromLatin1(type)) != nullptr;
    };
    const auto stageKey = [](const char* type) { return QStringLiteral("Stage.Colors.") + QLatin1String(type); };
    // The first of the types shown names the colour; types are listed by precedence.
    const auto firstShown = [&](std::initializer_list<const char*> types) -> const char* {
        for (const char* t : types)
            if (stageShown(t))
                return t;
        return nullptr;
    };
    // An "MS" stage is drawn in its own colour; with no "MA" shown that is the one to name.
    if (const char* t = firstShown({"MA", "MS"}))
        entries.push_back({38, stageKey(t)});
    // Documents carry "GP" for the growth-observation stage (older files "GA").
    if (const char* t = firstShown({"GA", "GP"}))
        entries.push_back({40, stageKey(t)});
    if (const char* t = firstShown({"BS", "TP"}))
        entries.push_back({42, stageKey(t)});
    if (const char* t = firstShown({"AS", "PS", "TA"}))
        entries.push_back({44, stageKey(t)});
    if (stageShown("RP"))
        entries.push_back({46, stageKey("RP")});
    if (const char* t = firstShown({"SS", "SA"}))
        entries.push_back({48, stageKey(t)});
    const auto simKey = [](const char* type) { return QStringLiteral("Simulation.Colors.") + QLatin1String(type); };
    if (simShown("Ortho"))
        entries.push_back({50, simKey("Ortho")});
    if (simShown("Surgical"))
        entries.push_back({52, simKey("Surgical")});
    if (simShown("Growth"))
        entries.push_back({54, simKey("Growth")});
    return entries;
}
