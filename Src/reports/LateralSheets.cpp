// The lateral sheets: the superimposed tracings of the lateral X-ray with the
// jaw block, the legend of the shown data sets, the treatment scenario of one
// simulation and the changes between the data sets; the portrait sheet of one
// data set with its ages and morphological summary; and the bold "Lateral 2".

#include "KalvoPrinter.h"

#include "CDS.h"
#include "Date.h"
#include "Maindata.h"
#include "MathLib.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QLocale>

#include <cmath>

namespace {

// Group names a child node of the simulation and Key the element below it. PrintScenarioParameter
// looks both up by these strings and also prints Key as the label, so changing a string here
// changes the lookup and the printed word together.
struct TScenarioParameter {
    const char* Group;
    const char* Key;
};

// The treatment scenario, in the order it is printed.
const TScenarioParameter kScenario[] = {
    {"GeneralData", "Period"},
    {"GeneralData", "LoSpaceRight"},
    {"GeneralData", "LoSpaceLeft"},
    {"Orthopaedics", "MaxSagInhib"},
    {"Orthopaedics", "MaxSagStim"},
    {"Orthopaedics", "InducMaxRot"},
    {"Orthopaedics", "MaxVertInhib"},
    {"Orthopaedics", "MaxTransStim"},
    {"Orthopaedics", "MandSagStim"},
    {"Surgery", "MaxSpaceToClose"},
    {"Surgery", "Autorot"},
    {"Surgery", "MaxSagLeFort"},
    {"Surgery", "MaxRotMolCen"},
    {"Surgery", "MaxRotIncCen"},
    {"Surgery", "MandSagSplit"},
    {"Surgery", "DisMandRotMolCen"},
    {"Surgery", "DisMandRotIncCen"},
    {"Surgery", "DisMaxVertAdjust"},
    {"Surgery", "DisMaxRot"},
    {"Surgery", "MandMaxSagAdjust"},
    {"Surgery", "MandMaxVertAdjust"},
    {"Surgery", "MandMaxRot"},
    {"Surgery", "ChinSagAdjust"},
    {"Surgery", "ChinVertAdjust"},
    {"Surgery", "ChinRot"},
    {"ArchChange", "ArchesExpansion"},
};

// Id is what the code looks up, a variable name or a tooth name, and Text is what it prints. The
// tooth texts carry their own separator because MissingTeeth simply strings them together.
struct TLabel {
    const char* Id;
    const char* Text;
};

// The changes between data sets: variable and the label printed for it.
const TLabel kChanges[] = {
    {"Diff ss-n-pg", "SagRelChange"},
    {"Diff NL/ML", "VertRelChange"},
    {"Diff NSL/MXR", "MaxIntraMatrRot"},
    {"Diff NSL/MAR", "MandIntraMatrRot"},
    {"Diff NSL/ML", "MandMatrRot"},
};

// The teeth of an extraction sub-frame in the order they are listed.
const TLabel kUpperTeeth[] = {{"l5", "UpLeft5, "},  {"l4", "UpLeft4, "},  {"l3", "UpLeft3, "},
                              {"l2", "UpLeft2, "},  {"r5", "UpRight5, "}, {"r4", "UpRight4, "},
                              {"r3", "UpRight3, "}, {"r2", "UpRight2, "}};
// The ids are the same as for the upper jaw; which jaw is meant is decided by the sub-frame that
// MissingTeeth passes along with this table.
const TLabel kLowerTeeth[] = {{"l5", "LoLeft5, "},  {"l4", "LoLeft4, "},  {"l3", "LoLeft3, "},
                              {"l2", "LoLeft2, "},  {"r5", "LoRight5, "}, {"r4", "LoRight4, "},
                              {"r3", "LoRight3, "}, {"r2", "LoRight2, "}};

// The morphological summary: three columns of twelve rows; empty cells print nothing.
const char* const kSummary[12][3] = {
    {"tu-ad1", "n-s-ar", "ML/RLar"},      {"", "n-s-ba", "ML/MBLar"},          {"", "NSL/OPT", "MandRotYear"},
    {"ns-sn-pgs", "s-n-ss", "pr-n-ss"},   {"nst-sn-ls", "s-n-pg", "ILs/NL"},   {"ls-NCL", "ss-n-pg", "ILi/ML"},
    {"li-NCL", "ss-n-sm", "CL/ML"},       {"Taper", "MML/OLf", "NSL/OLf"},     {"Overjet", "MMBL/OLf", "iii-MML"},
    {"Overbite", "NL/ML", "ILs/ILi"},     {"iii-OLf", "NSL/NL", "OLs/NL"},     {"isi-sts", "NSL/ML", "OLi/ML"},
};

// The text beside "Extractions" for the extraction type; empty for any other type.
QString ExtractionTypeText(const IXMLSimulationPtr& simulation)
{
    // A simulation without this frame gives an empty type, which matches none of the cases below
    // and so ends in the empty text that callers take as "print no line".
    const IXMLArchChangeFramePtr frame = simulation->GetArchChange();
    const QString type = frame ? frame->GetExtractions() : QString();
    if (type == QLatin1String("FourBicuspids"))
        return QStringLiteral("2up/2lo");
    if (type == QLatin1String("UpperBicuspids"))
        return QStringLiteral("2up");
    if (type == QLatin1String("LowerBicuspids"))
        return QStringLiteral("2lo");
    return {};
}

// The missing teeth, each label ending in ", "; empty when none is missing.
QString MissingTeeth(const IXMLSimulationPtr& simulation)
{
    // Upper teeth are listed before lower ones, each in table order. With upper l4 and lower r4
    // missing the result is "UpLeft4, LoRight4, ".
    const IXMLArchChangeFramePtr frame = simulation->GetArchChange();
    if (!frame)
        return {};
    QString list;
    // The labels come in as a reference to the array itself, so that the range loop knows its
    // length. A jaw without its sub-frame adds nothing.
    const auto add = [&](const IXMLExtractionsSubFramePtr& teeth, const auto& labels) {
        if (!teeth)
            return;
        // A tooth counts only when its text is exactly "Missing"; any other state leaves it out of
        // the list.
        for (const TLabel& t : labels)
            if (teeth->GetTooth(QLatin1String(t.Id)) == QLatin1String("Missing"))
                list += QLatin1String(t.Text);
    };
    add(frame->GetUpperExtractions(), kUpperTeeth);
    add(frame->GetLowerExtractions(), kLowerTeeth);
    return list;
}

// A change value "%4.1f", rounded halves to even, with "." or the system's decimal separator.
QString ChangeNumber(double value, bool systemFormat)
{
    // The rounding is done before formatting, so that asprintf has no half left to decide: 0.25
    // becomes 2.5, then 2, and prints as " 0.2", while 0.75 becomes 7.5, then 8, and prints as "
    // 0.8". Width 4 pads short numbers on the left.
    QString text = QString::asprintf("%4.1f", std::nearbyint(value * 10) / 10);
    // asprintf writes a point whatever the locale, so the one point in the text can be swapped for
    // the system's separator afterwards.
    if (systemFormat)
        text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
    return text;
}

// A simulation without a description gives an empty text, for which PrintWrappedAtRows prints no
// line.
QString DescriptionText(const IXMLSimulationPtr& simulation)
{
    const IXMLNodePtr description = simulation->GetDescription();
    return description ? description->Text() : QString();
}

// Tells whether one of the patient's data sets has an upper or lower arch. Hidden stages and
// simulations count too, since Visible is not asked here; PrintLateralSheet hands the answer on to
// PrintJaws.
bool AnyArchSet(const IXMLPatientPtr& patient)
{
    // Stages and simulations are both passed as data sets, so one test serves the two loops.
    const auto hasArch = [](const IXMLDataSetPtr& d) { return d->UpperArch() || d->LowerArch(); };
    if (const IXMLStagesPtr stages = patient->Stages())
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            if (hasArch(s))
                return true;
    if (const IXMLSimulationsPtr simulations = patient->Simulations())
        for (const IXMLSimulationPtr& s : simulations->ChildrenAs<IXMLSimulation>())
            if (hasArch(s))
                return true;
    return false;
}

} // namespace

// ---- Shared by the tracing sheets

std::vector<IXMLStagePtr> TKalvoPrinter::SheetStages() const
{
    // No patient or no stages gives an empty list, so callers can loop without a test of their
    // own. Hidden stages are included; each sheet has to check Visible itself.
    const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr;
    return stages ? stages->ChildrenAs<IXMLStage>() : std::vector<IXMLStagePtr>{};
}

// As with SheetStages, the list may be empty and still holds hidden simulations.
std::vector<IXMLSimulationPtr> TKalvoPrinter::SheetSimulations() const
{
    const IXMLSimulationsPtr simulations = Patient ? Patient->Simulations() : nullptr;
    return simulations ? simulations->ChildrenAs<IXMLSimulation>() : std::vector<IXMLSimulationPtr>{};
}

// The painter's pen is copied, changed and set again, which keeps its colour and style.
void TKalvoPrinter::SetPenWidth(int width)
{
    QPen pen = Canvas().pen();
    pen.setWidth(width);
    Canvas().setPen(pen);
}

// Sets family, colour and brush but leaves size and weight alone, so that a sheet which has
// enlarged its font keeps that size. Without a brush the text lets the tracing beneath show
// through.
void TKalvoPrinter::SetSheetText()
{
    Canvas().setBrush(Qt::NoBrush);
    QFont font = Canvas().font();
    font.setFamily(QStringLiteral("Arial"));
    Canvas().setFont(font);
    SetFontColor(Qt::black);
}

// Prints a name and its date as two fields of one row, each shrunk for itself. The positions are
// fractions of the page width, and an empty date leaves out the dash as well.
void TKalvoPrinter::PrintLegendLine(const QString& text, const QString& date, int row, double x, double dateX,
                                    double dateRight)
{
    PrintTextAtRowFitted(text, row, x, dateX - 0.003);
    if (!date.isEmpty())
        PrintTextAtRowFitted(QStringLiteral("- ") + date, row, dateX, dateRight);
}

// The colour set here stays on after the call. The sheets rely on that: AddChangeValues and
// AddChangeGroup store the current font colour in their lines, so the legend entry has to be
// printed before its changes are collected.
void TKalvoPrinter::PrintLegendStage(const IXMLStagePtr& stage, int row, bool systemFormat)
{
    SetFontColor(WindowColor(StageColor(stage)));
    PrintLegendLine(QStringLiteral("Stage %1 (%2)").arg(stage->No(), stage->StageType()),
                    SheetDate(StageDate(stage), systemFormat), row, 0.31, 0.40, 0.457);
    // A value above zero proves that both the CDS and the skeletal age exist, which is why the
    // chain of calls below needs no null test.
    if (SkeletalAgeDays(stage) > 0) {
        PrintTextAtRowFitted(QStringLiteral("SkelAge"), row, 0.46, 0.507);
        PrintTextAtRowFitted(stage->CDS()->GetSkeletalAge()->Text(), row, 0.51, 0.575);
    }
}

// The stage is needed because a simulation's date is counted from it. As in PrintLegendStage, the
// colour stays set for the change lines collected next.
void TKalvoPrinter::PrintLegendSimulation(const IXMLSimulationPtr& simulation, const IXMLStagePtr& stage, int row,
                                          bool systemFormat)
{
    SetFontColor(WindowColor(SimulationColor(simulation)));
    PrintLegendLine(QStringLiteral("Sim %1 (%2)").arg(simulation->No(), simulation->GetSimulationType()),
                    SheetDate(SimulationDate(simulation, stage), systemFormat), row, 0.32, 0.40, 0.457);
}

// Returns the number of rows used, 0 for an empty text, so that a caller can go on below the
// block.
int TKalvoPrinter::PrintWrappedAtRows(const QString& text, int row, double x, double right, int maxRows)
{
    // The room is worked out with the same floors as in PrintTextAtRowFitted, so a line that was
    // found to fit here is not shrunk there.
    const int room = int(std::floor(W * right)) - int(std::floor(W * x));
    const QStringList lines = WrappedLines(text, room, maxRows);
    for (qsizetype i = 0; i < lines.size(); ++i)
        PrintTextAtRowFitted(lines[i], row + int(i), x, right);
    return int(lines.size());
}

// Fills each line with as many words as fit, measured in the canvas font of the moment; the font
// must therefore be set before the call. The first line has its own room, and later lines use
// laterRoom when one is given.
QStringList TKalvoPrinter::WrappedLines(const QString& text, int room, int maxLines, int laterRoom)
{
    if (laterRoom <= 0)
        laterRoom = room;
    // simplified turns line breaks and runs of blanks into single spaces, so the paragraphs of a
    // text are joined. The count of spaces further down relies on this.
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < words.size() && lines.size() < maxLines; ++i) {
        const QString longer = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
        // The first word of a line is taken whatever its width. A word wider than the room would
        // otherwise never be placed; it is left to the printing to shrink or cut it.
        if (line.isEmpty() || TextWidth(longer) <= (lines.isEmpty() ? room : laterRoom)) {
            line = longer;
            continue;
        }
        // The spaces in the line give the index of its first word. For words A B C D E in two
        // lines with room for two words each, E is too much at i = 4; "C D" has one space, so the
        // rest starts at 4 - 1 - 1 = 2 and becomes "C D E".
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest, cut where it ends.
            line = QStringList(words.mid(i - line.count(QLatin1Char(' ')) - 1)).join(QLatin1Char(' '));
            break;
        }
        lines << line;
        line = words[i];
    }
    // Adds the line still being filled when the words run out, or the joined rest after the break.
    // With maxLines 0 nothing is added.
    if (!line.isEmpty() && lines.size() < maxLines)
        lines << line;
    return lines;
}

// The flag chooses between FormatDate and the system's short format.
QString TKalvoPrinter::SheetDate(double date, bool systemFormat)
{
    if (!systemFormat)
        return FormatDate(date);
    int y = 0, m = 0, d = 0;
    // A negative date stands for "no date" and gives an empty text, so that PrintLegendLine drops
    // the dash too.
    if (date < 0 || !DecodeDate(date, y, m, d))
        return {};
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat);
}

// Gives -1 for a null stage or one without a date; SimulationDate and SheetDate test for a value
// below zero.
double TKalvoPrinter::StageDate(const IXMLStagePtr& stage)
{
    return stage && stage->Date() ? stage->Date()->GetDate() : -1;
}

double TKalvoPrinter::SimulationDate(const IXMLSimulationPtr& simulation, const IXMLStagePtr& stage)
{
    // A period added to "no date" would print a day near 1900.
    const double start = StageDate(stage);
    if (start < 0)
        return -1;
    const IXMLGeneralDataFramePtr general = simulation->GetGeneralData();
    // The period is in months and is turned into days by the mean month: 12 gives 365.25 days, 6
    // gives 182.625. Without general data the simulation has the date of its stage.
    return start + (general ? general->GetPeriod() : 0.0) * 365.25 / 12;
}

// Prints the enlargement that was asked for, not the scale at which the tracing is finally drawn,
// which is settled later, once the texts stand.
void TKalvoPrinter::PrintEnlargement(double enlargement, double x)
{
    PrintTextAtRow(QStringLiteral("Enlargement: ") + FloatToStrDot(enlargement) + QLatin1Char('%'), 3, x);
}

// Gives -1 when there is no CDS or no skeletal age. Callers ask for more than 0, so an age of zero
// days is left out like an absent one. The stage itself must not be null.
double TKalvoPrinter::SkeletalAgeDays(const IXMLStagePtr& stage)
{
    const IXMLCDSPtr cds = stage->CDS();
    const IXMLAgePtr age = cds ? cds->GetSkeletalAge() : nullptr;
    return age ? age->GetAge() : -1;
}

// The row passed in is that of the stage's legend, and the ages go on the three rows below it: for
// row 3 they stand on 4, 5 and 6. The caller's own row does not move.
void TKalvoPrinter::PrintAgeLines(const IXMLStagePtr& stage, int row)
{
    const IXMLCDSPtr cds = stage->CDS();
    if (!cds)
        return;
    const std::pair<QString, IXMLAgePtr> ages[] = {{QStringLiteral("ChronologicalAge"), cds->GetChronologicalAge()},
                                                   {QStringLiteral("DentalAge"), cds->GetDentalAge()},
                                                   {QStringLiteral("SkeletalAge"), cds->GetSkeletalAge()}};
    for (const auto& [label, age] : ages) {
        // Advanced before the test, so that an age without text leaves its row blank and the
        // others keep their places.
        ++row;
        if (!age || age->Text().isEmpty())
            continue;
        PrintTextAtRowFitted(label, row, 0.53, 0.647);
        PrintTextAtRowFitted(age->Text(), row, 0.65, 0.99);
    }
}

// Appends one line for each change that has a value, in the order of kChanges, coloured with the
// font colour of the moment. Lines already in the list stay untouched.
void TKalvoPrinter::AddChangeValues(const IXMLPointDataPtr& lateral, std::vector<TChangeLine>& lines,
                                    bool systemFormat) const
{
    const IXMLVariablesPtr variables = lateral ? lateral->GetVariables() : nullptr;
    if (!variables)
        return;
    for (const TLabel& change : kChanges) {
        const IXMLVariablePtr variable = variables->GetVariable(QLatin1String(change.Id));
        // A change that could not be computed has no value: nothing to print.
        if (!variable || variable->GetVarValue().isEmpty())
            continue;
        lines.push_back({QLatin1String(change.Text), ChangeNumber(variable->GetRealValue(), systemFormat),
                         FontColor(), false});
    }
}

// Prints the lines one below the other and leaves row just after the last. An empty Value marks a
// heading, which may use the value column too; a line with neither label nor value is white space
// and still takes a row. A right of 0 or less means the default edge near the page's end.
void TKalvoPrinter::PrintChangeLines(const std::vector<TChangeLine>& lines, int& row, double x, double valueX,
                                     double right)
{
    // One size for each kind of text, so that the labels of a block line up alike.
    const QFont font = Canvas().font();
    // Finds one size for all lines of a kind. The font shrinks in steps of half a point and is not
    // reset between lines, so it ends at the size the widest one needs, or at 6 points. The canvas
    // font is changed for measuring and put back before returning.
    const auto fittedSize = [&](bool heading, const auto& textOf, double from, double right) {
        QFont f = font;
        const int room = int(std::floor(W * right)) - int(std::floor(W * from));
        for (const TChangeLine& line : lines) {
            if (line.Value.isEmpty() != heading)
                continue;
            // Each line is measured in its own weight, because bold text is wider. The font
            // returned keeps the weight of the last line measured, so the printing loop sets the
            // weight again for each label.
            f.setBold(line.Bold);
            Canvas().setFont(f);
            while (TextWidth(textOf(line)) > room && f.pointSizeF() > 6) {
                f.setPointSizeF(std::max(6.0, f.pointSizeF() - 0.5));
                Canvas().setFont(f);
            }
        }
        Canvas().setFont(font);
        return f;
    };
    const auto label = [](const TChangeLine& l) { return l.Label; };
    const auto value = [](const TChangeLine& l) { return l.Value; };
    // Headings and values end before the tick of the scale mark at the page's right edge.
    const double headingRight =
        right > 0 ? right : std::min(0.995, double(W - 1 - int(std::floor(0.01 * W)) - MMToX(1)) / W);
    // A heading has no value beside it and may run on to the right edge, while a label must stop
    // just before the value column.
    const QFont headingFont = fittedSize(true, label, x, headingRight);
    const QFont labelFont = fittedSize(false, label, x, valueX - 0.003);
    const QFont valueFont = fittedSize(false, value, valueX, headingRight);
    for (const TChangeLine& line : lines) {
        const bool heading = line.Value.isEmpty();
        SetFontColor(line.Color);
        QFont f = heading ? headingFont : labelFont;
        f.setBold(line.Bold);
        Canvas().setFont(f);
        PrintTextAtRowFitted(line.Label, row, x, heading ? headingRight : valueX - 0.003);
        if (!heading) {
            Canvas().setFont(valueFont);
            PrintTextAtRowFitted(line.Value, row, valueX, headingRight);
        }
        // Blank lines count too; PrintChangeBlock relies on one row for each line when it fills
        // its columns.
        ++row;
    }
    Canvas().setFont(font);
}

// Collects the values into a list of their own first, so that nothing is added when there are
// none. A caller can tell by the size of its list whether a group was added.
void TKalvoPrinter::AddChangeGroup(const QString& heading, bool bold, const IXMLPointDataPtr& lateral,
                                   std::vector<TChangeLine>& lines, bool systemFormat, int spacers) const
{
    std::vector<TChangeLine> values;
    AddChangeValues(lateral, values, systemFormat);
    // A heading without values would stand for changes that are not there.
    if (values.empty())
        return;
    // The empty value is what marks this line as a heading for PrintChangeLines and
    // PrintChangeBlock. With one spacer and three values the group takes 1 + 1 + 3 = 5 lines.
    lines.push_back({heading, {}, FontColor(), bold});
    for (int i = 0; i < spacers; ++i)
        lines.push_back({});
    lines.insert(lines.end(), values.begin(), values.end());
}

// Deals the lines out into columns first and prints them afterwards. Column 0 stands on the
// current sheet at x from the given row; the others fill further pages side by side.
void TKalvoPrinter::PrintChangeBlock(const std::vector<TChangeLine>& lines, int row, double x, double valueX,
                                     double headerX)
{
    // Rows end at 49, whose line still clears the page's foot; further pages take the
    // lines from row 3, under the patient's header, in columns across the page.
    constexpr int kLastRow = 49, kFurtherRow = 3;
    constexpr double kFurtherLeft = 0.03, kFurtherWidth = 0.19;
    // (1 - 0.06) / 0.19 is 4.9, cut to four columns on a further page.
    const size_t across = size_t((1 - 2 * kFurtherLeft) / kFurtherWidth);
    // A further page's first column stands over the logo, and ends above it.
    int lastLeftRow = kLastRow;
    // Steps up until a line of text in the current font ends above the text bottom. The loop stops
    // at the first row at the latest, so the column keeps room for at least one line.
    if (FShowLogo && !Logo.isNull())
        while (lastLeftRow > kFurtherRow && RowY(lastLeftRow) + TextHeight(QStringLiteral("Ag")) > TextBottom())
            --lastLeftRow;
    // Column 0 belongs to the first sheet, so the count starts at column 1: with four across,
    // columns 1, 5 and 9 stand leftmost and get the shorter room. The others take rows 3 to 49,
    // which is 47 lines.
    const auto furtherRoom = [&](size_t column) {
        return size_t((column - 1) % across == 0 ? lastLeftRow - kFurtherRow + 1 : kLastRow - kFurtherRow + 1);
    };
    std::vector<std::vector<TChangeLine>> columns(1);
    // A start at row 33 leaves 49 - 33 + 1 = 17 lines for the first column. At least one is
    // allowed, so that each column takes something and the loop moves on.
    size_t room = size_t(std::max(1, kLastRow - row + 1));
    // Points into the caller's list, which does not change during this call, and not into a
    // column, whose storage moves as it grows.
    const TChangeLine* heading = nullptr;
    for (const TChangeLine& line : lines) {
        std::vector<TChangeLine>& column = columns.back();
        // A column starts with a line of text, not with the white between two groups,
        // and values going on from the column before under their heading again.
        if (column.empty() && line.Label.isEmpty())
            continue;
        // A blank line is no heading and must not replace the remembered one. The repeat applies
        // only to a column that is still empty; one that was handed a heading from the column
        // before already has it.
        if (line.Value.isEmpty() && !line.Label.isEmpty())
            heading = &line;
        else if (column.empty() && heading)
            column.push_back(*heading);
        column.push_back(line);
        if (column.size() < room)
            continue;
        // A full column hands its closing headings to the next, so that they stay with their values.
        std::vector<TChangeLine> carry;
        // Takes headings and blank lines off the end, since both have an empty value, and puts
        // them in front of carry to keep their order. The test for more than one line keeps a
        // column from being emptied when its room is a single row.
        while (column.size() > 1 && column.back().Value.isEmpty()) {
            carry.insert(carry.begin(), column.back());
            column.pop_back();
        }
        while (!carry.empty() && carry.front().Label.isEmpty())
            carry.erase(carry.begin());
        // This may move the columns in memory, so the reference column must not be used from here
        // on; the next room is therefore worked out from the size of the list.
        columns.push_back(carry);
        room = furtherRoom(columns.size() - 1);
    }
    // When the last line just fills a column, an empty one has been opened behind it; it is
    // dropped so that it does not call for a page. With no lines at all nothing remains, hence the
    // test of count on page 0.
    if (columns.back().empty())
        columns.pop_back();
    // Page 0 is the sheet already under way, so its column goes where the caller asked and no
    // texts are begun anew. On a further page BeginSheetTexts comes before the columns.
    PrintColumnPages(columns.size(), 1, across, [&](size_t first, size_t count, int page) {
        if (page == 0) {
            int r = row;
            if (count > 0)
                PrintChangeLines(columns[0], r, x, valueX);
            return;
        }
        BeginSheetTexts(headerX);
        for (size_t j = 0; j < count; ++j) {
            // Four columns start at 0.03, 0.22, 0.41 and 0.60 of the width. Each has its values
            // 0.13 further right and ends 0.01 before the next column.
            const double left = kFurtherLeft + double(j) * kFurtherWidth;
            int r = kFurtherRow;
            PrintChangeLines(columns[first + j], r, left, left + 0.13, left + kFurtherWidth - 0.01);
        }
    });
}

// Takes its edges as fractions of the page width. Both are floored to pixels before the room is
// taken, so a field ends at the same pixel wherever it starts.
void TKalvoPrinter::PrintTextAtRowFitted(const QString& text, int row, double x, double right)
{
    const int left = int(std::floor(W * x));
    TextOutFitted(left, RowY(row), text, int(std::floor(W * right)) - left);
}

// Shrinks the text by half points until it fits or the smallest size is reached, then cuts what is
// still too long. The canvas font is put back at the end, so one long text does not make the next
// one small.
void TKalvoPrinter::TextOutFitted(int x, int y, const QString& text, int room, Qt::TextElideMode elide,
                                  double smallest, const QStringList& others)
{
    const QFont font = Canvas().font();
    QFont fitted = font;
    while (TextWidth(text) > room && fitted.pointSizeF() > smallest) {
        fitted.setPointSizeF(std::max(smallest, fitted.pointSizeF() - 0.5));
        Canvas().setFont(fitted);
    }
    // Read after the shrinking, so that the cut is measured in the font the text is printed in.
    const QFontMetrics fm = Canvas().fontMetrics();
    TextOut(x, y, elide == Qt::ElideMiddle ? ElidedStem(fm, text, room, others) : fm.elidedText(text, elide, std::max(room, 0)));
    Canvas().setFont(font);
}

// Builds the way from the tracing's coordinates to the page: turned about the origin first, then
// scaled, then moved. Another order would turn or scale the offset as well.
TAffineTransformation TKalvoPrinter::LateralTransformation(double enlargement, double tx, double ty) const
{
    const IXMLMaindataPtr main = Patient ? Patient->Maindata() : nullptr;
    // A document without a rotation is not turned; a rotation that is no number ends the sheet.
    const bool rotated = main && main->LateralRotationNode() && !main->LateralRotationNode()->Text().isEmpty();
    const double f = 1 + enlargement / 100;
    TAffineTransformation at;
    at.Rotate(0, 0, rotated ? -main->LateralRotation() : 0.0);
    // An enlargement of 0 gives the factor 1 and 100 gives 2. The negative factor turns the y axis
    // over, because rows on the page run downwards.
    at.Scale(f * ScaleX, -f * ScaleY);
    // The offset uses the page scale without the enlargement, so the origin of the tracing stays
    // at the same place on the page at any enlargement.
    at.Translate(tx * ScaleX, ty * ScaleY);
    return at;
}

// ---- The scenario parameter and the morphological summary

void TKalvoPrinter::PrintScenarioParameter(int& row, const QString& group, const QString& key,
                                           const IXMLNodePtr& node, double keyX, double valueX, double valueRight)
{
    // An absent group or key returns before row is advanced. The printed parameters therefore
    // close up without gaps, and the caller finds in row the next free one.
    const IXMLNodePtr frame = node ? node->ChildNode(group) : nullptr;
    const IXMLNodePtr element = frame ? frame->ChildNode(key) : nullptr;
    if (!element)
        return;
    const QString value = element->Text();
    // This compares text, not numbers: just "0" is left out, while "0.0" would be printed.
    if (value == QLatin1String("0"))
        return;
    PrintTextAtRowFitted(key, row, keyX, valueX - 0.003);
    PrintTextAtRowFitted(value, row, valueX, valueRight);
    ++row;
}

void TKalvoPrinter::PrintLateralMorphologicalSummary(const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs,
                                                     int pX1, int pX2, int pX3, int pY, int spacing,
                                                     int pFieldWidth, int pFieldHeight, bool showCaption)
{
    // The places of the rows are worked out before anything is printed, since a name has to know
    // where the next filled cell below it starts. A block start adds one field height: with pY
    // 1000, height 20 and spacing 1, row 2 is at 1040, row 3 at 1080 and row 9 at 1220.
    std::array<int, LateralSummaryRows> ys{};
    int gap = 0;
    for (int k = 0; k < LateralSummaryRows; ++k) {
        if (LateralSummaryBlockStart(k))
            gap += pFieldHeight;
        ys[k] = pY + k * pFieldHeight * spacing + gap;
    }
    // The rows keep their places; a name takes further lines where nothing stands
    // under it in its column: down to the next filled cell or the page's text bottom.
    for (int k = 0; k < LateralSummaryRows; ++k) {
        std::array<int, 3> lines{};
        for (int c = 0; c < 3; ++c) {
            // The limit when no filled cell follows in this column. Cells without an id and
            // variables that are not there are passed over, so a name in row 0 of the first
            // column, with nothing in rows 1 and 2, has the height down to row 3.
            int below = TextBottom() - 10;
            for (int j = k + 1; j < LateralSummaryRows; ++j)
                if (*kSummary[j][c] && dv && dv->GetVariable(QLatin1String(kSummary[j][c]))) {
                    below = ys[j];
                    break;
                }
            lines[c] = std::min(3, NameLinesIn(below - ys[k]));
        }
        PrintLateralSummaryRow(k, dv, defs, pX1, pX2, pX3, ys[k], pFieldWidth, pFieldHeight, showCaption, {},
                               lines);
    }
}

// Looks only at names for which the data set has a variable; one name too long for the field is
// enough. Without variables the answer is false.
bool TKalvoPrinter::LateralSummaryNameTooLong(int k, const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs,
                                              int pFieldWidth)
{
    for (const char* id : kSummary[k])
        if (*id && dv && dv->GetVariable(QLatin1String(id)) && VariableNameTooLong(QLatin1String(id), defs, pFieldWidth))
            return true;
    return false;
}

// Splits the twelve rows into blocks of three, six and three; the summary puts white space before
// each row named here.
bool TKalvoPrinter::LateralSummaryBlockStart(int k)
{
    return k == 3 || k == 9;
}

// A row counts as filled when at least one of its three cells has a variable in the data set;
// without variables none does.
bool TKalvoPrinter::LateralSummaryRowFilled(int k, const IXMLVariablesPtr& dv)
{
    for (const char* id : kSummary[k])
        if (*id && dv && dv->GetVariable(QLatin1String(id)))
            return true;
    return false;
}

// Prints one row of kSummary at the given height; k must be a valid row of that table. A cell with
// an id goes to PrintVariableRow even when the data set has no such variable, while an empty id
// prints nothing.
void TKalvoPrinter::PrintLateralSummaryRow(int k, const IXMLVariablesPtr& dv, const IXMLVariableDefsPtr& defs,
                                           int pX1, int pX2, int pX3, int y, int pFieldWidth, int pFieldHeight,
                                           bool showCaption, const TVariableRowColumns& columns,
                                           std::array<int, 3> nameLines)
{
    // The fourth entry lets xs[c + 1] be read for the last column too, where 0 stands for "no
    // column follows".
    const int xs[4] = {pX1, pX2, pX3, 0};
    for (int c = 0; c < 3; ++c)
        if (*kSummary[k][c]) {
            TVariableRowColumns cell = columns.EndingAt(xs[c], xs[c + 1], pFieldWidth);
            cell.NameLines = nameLines[c];
            cell.NameSmallest = kReadableNamePoints;
            PrintVariableRow(xs[c], y, QLatin1String(kSummary[k][c]), dv, defs, pFieldWidth, pFieldHeight,
                             showCaption, cell);
        }
}


// ---- The landscape sheet

void TKalvoPrinter::PrintLateral(double enlargement)
{
    // FormatDate and the decimal point, with the full scenario: missing teeth and description
    // included.
    PrintLateralSheet(enlargement, {QStringLiteral("Lateral"), false, 0.89, 0.97, true});
}

// The same sheet with the system's date and number format, the change block a little further left,
// and a scenario that ends after the extraction type.
void TKalvoPrinterEx::PrintLateral3(double enlargement)
{
    PrintLateralSheet(enlargement, {QStringLiteral("Lateral 2"), true, 0.87, 0.95, false});
}

void TKalvoPrinter::PrintLateralSheet(double enlargement, const TLateralLayout& layout)
{
    RequireShownAnalysis(QStringLiteral("Lateral"));
    BeginPrintingLandscape(layout.Sheet, true);
    // The head is drawn once the page's texts stand: it keeps to the page and off them,
    // made smaller only where it must be; the jaws are then drawn at its scale, which
    // the sheet states with its scale mark.
    DrawTracingsWhenPageIsDone(
        QStringLiteral("Lateral"), LateralTransformation(enlargement, 11000, 4000), enlargement, 0.13,
        [this, enlargement, changeX = layout.ChangeX](double scale) {
            // The enlargement that results after the head was made smaller: 100 % at a scale of
            // 0.9 gives 2 * 0.9 * 100 - 100 = 80 %. The jaws are drawn with it so that they match
            // the head.
            const double drawn = (1 + enlargement / 100) * scale * 100 - 100;
            // The upper jaw keeps inside the page's right edge; the lower jaw moves, when it
            // would reach them, to the left of the change block and above the page's foot.
            const bool arches = Patient && AnyArchSet(Patient);
            // PrintJaws takes from this member which jaws to draw: 1 the upper, 2 the lower, 3
            // both. It is switched here so that each jaw can be measured alone.
            FJawsShown = 1;
            const QRectF upper = DrawnBounds([&](QPainter& p) { PrintJaws(p, drawn, arches); });
            FJawsShown = 2;
            const QRectF lower = DrawnBounds([&](QPainter& p) { PrintJaws(p, drawn, arches); });
            FJawsShown = 3;
            // Each also off the page's texts, where a place is clear, at its scale.
            const QRectF upperArea(QPointF(0.45 * W, MMToY(2)), QPointF(W - 1 - MMToX(2), 0.6 * H));
            // The two areas overlap in height but differ at the right: the lower jaw stops 2 mm
            // before the change block, the upper one may go on nearly to the page's edge.
            const QRectF lowerArea(QPointF(0.45 * W, 0.3 * H), QPointF(changeX * W - MMToX(2), H - 1 - MMToY(2)));
            // The first shift brings each jaw into its area. It has to be set before the clear
            // place is sought, because the jaws are then drawn with it and the move found there is
            // added on top.
            FUpperJawShift = ShiftIntoArea(upper, upperArea);
            FLowerJawShift = ShiftIntoArea(lower, lowerArea);
            for (const int jaw : {1, 2}) {
                FJawsShown = jaw;
                const QTransform move = PlaceDrawingClear([&](QPainter& p) { PrintJaws(p, drawn, arches); },
                                                          jaw == 1 ? upperArea : lowerArea, {}, false);
                (jaw == 1 ? FUpperJawShift : FLowerJawShift) += move.map(QPointF());
            }
            // Both jaws must be switched on again before the real drawing, as the loop leaves only
            // the lower one chosen.
            FJawsShown = 3;
            PrintJaws(Canvas(), drawn, arches);
            // The shifts belong to this page alone; left standing, they would move the jaws of a
            // later drawing.
            FUpperJawShift = {};
            FLowerJawShift = {};
        });
    SetSheetText();
    PrintPatientHeader(0.13);
    PrintEnlargement(enlargement, 0.13);

    // The loop advances the row before printing, so the first visible stage stands on row 3.
    int row = 2;
    // There is room for one scenario, and it goes to the first simulation listed that has lateral
    // points.
    bool parametersDone = false;
    IXMLStagePtr previous;
    // Collected during the loop and printed after it, because the start row depends on their
    // number: 10 lines start at row 33, 25 lines at row 25 and so end at row 49, and 60 lines
    // start at row 3 and run over.
    std::vector<TChangeLine> changes;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        // A visible stage without lateral points keeps its row, which then stays blank.
        ++row;
        if (const IXMLPointDataPtr lateral = stage->Lateral()) {
            PrintLegendStage(stage, row, layout.SystemFormat);
            if (previous)
                AddChangeGroup(QStringLiteral("Change: Stage %1 to %2").arg(previous->No(), stage->No()), true,
                               lateral, changes, layout.SystemFormat);
            // Simulations are listed under the stage they refer to. One whose stage is hidden or
            // has no lateral points does not appear on this sheet.
            for (const IXMLSimulationPtr& sim : SheetSimulations()) {
                if (!sim->Visible() || sim->GetReference1() != stage->No())
                    continue;
                PrintLegendSimulation(sim, stage, ++row, layout.SystemFormat);
                if (!parametersDone && sim->Lateral()) {
                    parametersDone = true;
                    PrintLandscapeScenario(sim, layout.FullScenario);
                }
                // Still in the colour that PrintLegendSimulation set; the scenario printed in
                // between does not change it.
                AddChangeGroup(QStringLiteral("Change from stage ") + sim->GetReference1(), true, sim->Lateral(),
                               changes, layout.SystemFormat);
            }
        }
        // The last visible stage, with or without lateral points; hidden ones are passed over in
        // the headings.
        previous = stage;
    }
    // From row 33 down; a block too long for that starts higher, up to row 3, and what
    // even then does not fit goes on to further pages.
    PrintChangeBlock(changes, std::max(3, std::min(33, 50 - int(changes.size()))), layout.ChangeX,
                     layout.ChangeValueX, 0.13);
    EndPrinting();
}

void TKalvoPrinter::PrintLandscapeScenario(const IXMLSimulationPtr& sim, bool full)
{
    // The values end before the jaw block at the right of the page.
    const double right = 0.735;
    // Parameters that are absent or zero take no row. If all 26 are printed they fill rows 3 to
    // 28, and the extraction type follows on 29.
    int row = 3;
    for (const TScenarioParameter& p : kScenario)
        PrintScenarioParameter(row, QLatin1String(p.Group), QLatin1String(p.Key), sim, 0.58, 0.68, right);
    const QString type = ExtractionTypeText(sim);
    if (!type.isEmpty()) {
        PrintTextAtRowFitted(QStringLiteral("Extractions"), row, 0.58, 0.677);
        // Prints on the current row and moves on afterwards; the label above has used the same
        // row.
        PrintTextAtRowFitted(type, row++, 0.68, right);
    }
    if (!full)
        return;
    const QString teeth = MissingTeeth(sim);
    PrintTextAtRowFitted(QStringLiteral("Extractions"), row, 0.58, 0.677);
    PrintWrappedAtRows(teeth.isEmpty() ? QStringLiteral("None") : teeth, row, 0.68, right, 4);
    ++row;
    // The description runs under its label across the scenario's width, not down the
    // value column a word or two a line.
    PrintTextAtRowFitted(QStringLiteral("Description"), row, 0.58, 0.677);
    // Starts one row below its label and takes at most twelve rows. Without a description the
    // label stands alone.
    PrintWrappedAtRows(DescriptionText(sim), row + 1, 0.58, right, 12);
}

// ---- The portrait sheet

void TKalvoPrinter::PrintLateralPortrait(double enlargement, const IXMLVariableDefsPtr& defs, bool raw)
{
    PrintLateralPortraitSheet(enlargement, defs, raw, {QStringLiteral("Lateral"), false, 0.6, 0.75, true, false});
}

// The system's date format, the parameters further right, and the missing teeth listed by name;
// the line for the extraction type takes a row only when there is a type.
void TKalvoPrinterEx::PrintLateralPortrait2(double enlargement, const IXMLVariableDefsPtr& defs, bool raw)
{
    PrintLateralPortraitSheet(enlargement, defs, raw, {QStringLiteral("Lateral 2"), true, 0.75, 0.9, false, true});
}

// Prints the same sheet as PrintLateralPortrait2.
void TKalvoPrinterEx::PrintLateralPortrait3(double enlargement, const IXMLVariableDefsPtr& defs, bool raw)
{
    PrintLateralPortrait2(enlargement, defs, raw);
}

void TKalvoPrinter::PrintLateralPortraitSheet(double enlargement, const IXMLVariableDefsPtr& defs, bool raw,
                                              const TPortraitLayout& layout)
{
    RequireShownAnalysis(QStringLiteral("Lateral"));
    BeginPrintingPortrait(layout.Sheet, true);
    SetPenWidth(2);
    // The columns start 0.3 of the width apart and a field is a quarter wide, which leaves a gap
    // between them. Twelve rows and two block gaps make 14/55 of the height, so a summary begun at
    // 0.7 ends near 0.95.
    const int fieldWidth = W / 4;
    const int fieldHeight = H / 55;
    const int px1 = int(std::floor(0.1 * W)), px2 = int(std::floor(0.4 * W)), px3 = int(std::floor(0.7 * W));
    const int py = int(std::floor(0.7 * H));
    // With raw the tracing starts lower, at 14000 instead of 4000; ages and summary are then left
    // out.
    DrawTracingsWhenPageIsDone(QStringLiteral("Lateral"), LateralTransformation(enlargement, 11000, raw ? 14000 : 4000),
                               enlargement, 0.16);
    // Shared by all simulations shown, whose parameters thus follow one below the other.
    int paramRow = 3;
    SetSheetText();
    PrintPatientHeader(0.16);
    PrintEnlargement(enlargement, 0.16);

    // Prints at a fixed place, whichever data set is passed. Stages and simulations both use it,
    // so it sets black itself in place of the data set's colour.
    const auto summary = [&](const IXMLPointDataPtr& lateral) {
        SetFontColor(Qt::black);
        SetBold(true);
        PrintTextAtRow(QStringLiteral("Morphological Summary"), 34, 0.102);
        SetBold(false);
        PrintLateralMorphologicalSummary(lateral->GetVariables(), defs, px1, px2, px3, py, 1, fieldWidth,
                                         fieldHeight, true);
        // The rows paint their cells white; the legend text stays transparent over the tracing.
        Canvas().setBrush(Qt::NoBrush);
    };
    int row = 2;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        ++row;
        const IXMLPointDataPtr lateral = stage->Lateral();
        if (!lateral)
            continue;
        SetFontColor(WindowColor(StageColor(stage)));
        PrintLegendLine(QStringLiteral("Stage %1 (%2)").arg(stage->No(), stage->StageType()),
                        SheetDate(StageDate(stage), layout.SystemFormat), row, 0.33, 0.45, 0.597);
        // The ages go on the rows below the legend line; row itself is not moved by them.
        if (!raw) {
            PrintAgeLines(stage, row);
            summary(lateral);
        }
    }
    for (const IXMLSimulationPtr& sim : SheetSimulations()) {
        // A hidden simulation is treated like one without lateral points: it takes no legend row,
        // as row is advanced only when the line is printed.
        const IXMLPointDataPtr lateral = sim->Visible() ? sim->Lateral() : nullptr;
        if (!lateral)
            continue;
        SetFontColor(WindowColor(SimulationColor(sim)));
        PrintLegendLine(QStringLiteral("Sim %1 (%2)").arg(sim->No(), sim->GetSimulationType()),
                        SheetDate(SimulationDate(sim, Patient->SimulationReference1(sim)), layout.SystemFormat),
                        ++row, 0.33, 0.45, 0.597);
        for (const TScenarioParameter& p : kScenario)
            PrintScenarioParameter(paramRow, QLatin1String(p.Group), QLatin1String(p.Key), sim, layout.KeyX,
                                   layout.ValueX);
        const QString type = ExtractionTypeText(sim);
        if (!type.isEmpty()) {
            PrintTextAtRowFitted(QStringLiteral("Extractions"), paramRow, layout.KeyX, layout.ValueX - 0.003);
            PrintTextAtRowFitted(type, paramRow, layout.ValueX, 0.99);
        }
        // With AlwaysAdvance the row is used up even without an extraction type, leaving a blank
        // line before the next simulation's parameters.
        if (!type.isEmpty() || layout.AlwaysAdvance)
            ++paramRow;
        if (layout.ToothList) {
            PrintTextAtRowFitted(QStringLiteral("Extractions"), paramRow, layout.KeyX, layout.ValueX - 0.003);
            // With no tooth missing nothing is printed beside the label and 0 comes back, but the
            // label still needs its row.
            paramRow += std::max(1, PrintWrappedAtRows(MissingTeeth(sim), paramRow, layout.ValueX, 0.99, 4));
        }
        if (!raw)
            summary(lateral);
    }
    EndPrinting();
}

// ---- "Lateral 2"

void TKalvoPrinterEx::PrintLateral2(double enlargement)
{
    RequireShownAnalysis(QStringLiteral("Lateral"));
    BeginPrintingLandscape(QStringLiteral("Lateral 2"), false);
    SetPenWidth(4);
    QFont font = Canvas().font();
    // Kept so that the size can be set back at the end of the sheet. The enlarged size is floored
    // to whole points: 11 gives 16.5 and so 16.
    const int size = font.pointSize();
    font.setPointSize(int(std::floor(size * 1.5)));
    Canvas().setFont(font);
    // The tracing and the jaws are drawn once the page's texts stand: inside the page
    // and off them, made smaller only where they must be, which the sheet then says
    // at its foot (it has no scale mark).
    DrawWhenPageIsDone([this, enlargement] {
        // Set again here because this runs after the texts, which have used colours of their own
        // in the meantime.
        SetPenWidth(4);
        SetPenColor(Qt::black);
        TAffineTransformation at = LateralTransformation(enlargement, 11000, 7000);
        const auto draw = [&](QPainter& p, const TAffineTransformation& t) {
            PrintAllDrawings(p, t, QStringLiteral("Lateral"));
        };
        const QRectF page(QPointF(MMToX(2), MMToY(2)), QPointF(W - 1 - MMToX(2), H - 1 - MMToY(2)));
        // The tracing is first fitted to the page, 2 mm inside its edges, and then placed off the
        // texts. Each step returns its own factor, and their product is the scale for the jaws and
        // the note.
        const double fit = FitDrawingIntoArea(at, draw, page);
        // The box keeps the note's place free before it is known whether a note is needed. The
        // real scale comes only from this very call, so the text for 0.999 stands in for
        // measuring.
        const double scale = fit * PlaceClearOfTexts(at, draw, page, {RowBox(DrawnAtText(0.999, enlargement), 49, 0.01)});
        PrintAllDrawings(Canvas(), at, QStringLiteral("Lateral"));
        // The jaws beside at the tracing's scale, kept inside the page.
        const double drawn = (1 + enlargement / 100) * scale * 100 - 100;
        const QTransform jaws =
            PlaceDrawingClear([&](QPainter& p) { PrintJaws(p, drawn, false); }, page, {}, false);
        // The move found for the jaws is added to the canvas only for this drawing; without the
        // restore the note below would be moved along with them.
        Canvas().save();
        Canvas().setTransform(jaws, true);
        PrintJaws(Canvas(), drawn, false);
        Canvas().restore();
        if (scale < 1) {
            SetSheetText();
            PrintTextAtRow(DrawnAtText(scale, enlargement), 49, 0.01);
        }
    });
    SetSheetText();

    // Two rows for each visible stage, the first on row 2. A stage without lateral points leaves
    // its rows blank.
    int legendRow = 0;
    std::vector<TChangeLine> changes;
    // This sheet shows one simulation: the first visible one with lateral points, met at the first
    // visible stage that has them too. It need not be based on that stage.
    bool simulationShown = false;
    IXMLStagePtr previous;
    for (const IXMLStagePtr& stage : SheetStages()) {
        if (!stage->Visible())
            continue;
        legendRow += 2;
        const IXMLPointDataPtr lateral = stage->Lateral();
        if (lateral) {
            SetFontColor(WindowColor(StageColor(stage)));
            PrintTextAtRowFitted(QStringLiteral("Stage %1 - %2").arg(stage->No(), stage->StageType()), legendRow,
                                 0.12, 0.217);
            const IXMLCDSPtr cds = stage->CDS();
            const IXMLAgePtr chronological = cds ? cds->GetChronologicalAge() : nullptr;
            PrintTextAtRowFitted(QStringLiteral("ChronAge"), legendRow, 0.22, 0.287);
            // The label is printed even when there is no age; its field then stays empty.
            PrintTextAtRowFitted(chronological ? chronological->Text() : QString(), legendRow, 0.29, 0.337);
            if (SkeletalAgeDays(stage) > 0) {
                PrintTextAtRowFitted(QStringLiteral("SkelAge"), legendRow, 0.34, 0.397);
                PrintTextAtRowFitted(cds->GetSkeletalAge()->Text(), legendRow, 0.40, 0.497);
            }
        }
        // Each heading stands a row apart from its values.
        if (lateral && previous)
            AddChangeGroup(QStringLiteral("Changes: Stage %1 to %2").arg(previous->No(), stage->No()), false,
                           lateral, changes, true, 1);
        for (const IXMLSimulationPtr& sim : lateral ? SheetSimulations() : std::vector<IXMLSimulationPtr>{}) {
            if (!sim->Visible())
                continue;
            SetFontColor(WindowColor(SimulationColor(sim)));
            if (simulationShown || !sim->Lateral())
                continue;
            simulationShown = true;
            const QString reference = sim->GetReference1();
            PrintTextAtRowFitted(
                QStringLiteral("Sim %1 - %2 - Based on Stage %3").arg(sim->No(), sim->GetSimulationType(), reference),
                legendRow, 0.5, 0.745);
            // A simulation based on no stage has no scenario printed, though its changes are still
            // collected below.
            if (reference != QLatin1String("None")) {
                int paramRow = 4;
                for (const TScenarioParameter& p : kScenario)
                    PrintScenarioParameter(paramRow, QLatin1String(p.Group), QLatin1String(p.Key), sim, 0.5, 0.64,
                                           0.745);
                const QString type = ExtractionTypeText(sim);
                if (!type.isEmpty()) {
                    PrintTextAtRowFitted(QStringLiteral("Extractions"), paramRow, 0.5, 0.637);
                    PrintTextAtRowFitted(type, paramRow, 0.64, 0.745);
                }
            }
            // Remembered to see whether the group below was added at all. The blank line that sets
            // it off from the next group is appended only then.
            const size_t before = changes.size();
            // Names both data sets only when the simulation is based on the stage of this turn;
            // otherwise the heading stays general.
            AddChangeGroup(reference == stage->No() ? QStringLiteral("Changes: Stage %1 to Sim %2").arg(reference, sim->No())
                                                    : QStringLiteral("Differences: Stage to Sim"),
                           false, sim->Lateral(), changes, true, 1);
            if (changes.size() > before)
                changes.push_back({});
        }
        previous = stage;
    }
    PrintLateral2Changes(changes);
    // Takes back the enlarged size, so that the canvas is not left with it after this sheet.
    font = Canvas().font();
    font.setPointSize(size);
    Canvas().setFont(font);
    EndPrinting();
}

// Wraps PrintChangeBlock in a smaller font and puts the old one back. The fitted font must be set
// before the call, because the block takes the canvas font as its starting size and measures its
// rows with it.
void TKalvoPrinterEx::PrintLateral2Changes(const std::vector<TChangeLine>& lines)
{
    // The change lines stand on rows of 2 % of the page: their font is made to fit a
    // row, so that a line's descenders stay clear of the next.
    const QFont font = Canvas().font();
    QFont fitted = font;
    // Taken from two neighbouring rows, so it follows the page's own row spacing.
    const int rowHeight = RowY(2) - RowY(1);
    // Measured for the canvas's device, because the same point size has another pixel height on a
    // printer than on the screen. The loop stops at 6 points even if the row is lower still.
    while (QFontMetrics(fitted, Canvas().device()).height() > rowHeight && fitted.pointSizeF() > 6)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    Canvas().setFont(fitted);
    PrintChangeBlock(lines, 2, 0.75, 0.9, 0.12);
    Canvas().setFont(font);
}
