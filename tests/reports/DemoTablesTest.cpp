// The demo patient's variables sheets of every view and its portrait summaries,
// with more data sets than fit across a page: every shown variable keeps its row
// and value, nothing leaves the page, covers the logo or overprints a word, and
// the numbers of a summary row stand apart.

#include "SheetsFixture.h"

#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QFile>
#include <QSet>
#include <map>

// The test works by counting. It adds up how often each printed number must appear, going by the
// definitions and the visible data sets, and compares that with the words of all pages together,
// since a row may land on any of them.
TEST_F(DemoSheetsTest, VariablesSheetsGoOnToFurtherPagesWithoutLosingARow)
{
    // Five shown data sets: the demo's two stages, its simulation and copies of the stages.
    const auto stages = demo.patient->Stages();
    for (const IXMLStagePtr& s : demo.Stages())
        stages->AppendCopy(s);
    // The list is read from the patient again so that it takes in the copies just appended.
    for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
        s->SetVisible(true);
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(true);
    for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch"}) {
        SCOPED_TRACE(view);
        const IXMLVariableDefsPtr defs = shipped.vdefs->GetVariableDefs(view);
        ASSERT_TRUE(defs);
        const QString sheet = QString(view) + " - Variables";
        QFile::remove(Pdf(sheet));
        ASSERT_TRUE(printer.PrintSheet(sheet, [&] { printer.PrintVariables(view, defs); }));
        const auto pages = PdfWordsByPage(Pdf(sheet));
        // Counted over all pages of the view; the check against the expected counts comes after
        // the last page.
        std::map<QString, int> printed;
        for (const auto& page : pages) {
            ExpectClearPage(page, kPortrait, LogoWidth(printer.Logo));
            for (const TWord& w : page)
                ++printed[w.text];
            // Every page says whose table it is.
            EXPECT_TRUE(std::any_of(page.begin(), page.end(), [](const TWord& w) { return w.text == "DEMO"; }));
        }
        // Each value of a shown definition of each shown data set is on a page.
        std::map<QString, int> expected;
        int sets = 0;
        // Adds one data set's share to the expected counts. A missing analysis is passed over and
        // not counted as a set, and a variable that is missing or has no value adds nothing. A
        // definition is hidden only by the text "False", so one without the attribute counts as
        // shown. Two values that print alike raise the same entry to 2, so losing one of them is
        // still noticed.
        const auto count = [&](const IXMLPointDataPtr& pd) {
            if (!pd)
                return;
            ++sets;
            const IXMLVariablesPtr vars = pd->GetVariables();
            for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
                for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
                    const IXMLVariablePtr v = vars ? vars->GetVariable(d->GetAttribute("Id")) : nullptr;
                    if (v && !v->GetVarValue().isEmpty() && d->GetAttribute("Visible") != "False")
                        ++expected[PrintedNumber(v->GetRealValue())];
                }
        };
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            count(s->GetAnalysis(view));
        for (const IXMLSimulationPtr& s : demo.Simulations())
            count(s->GetAnalysis(view));
        // Five sets are visible, but one without an analysis for this view is not counted, so four
        // are enough.
        ASSERT_GE(sets, 4);
        int values = 0;
        for (const auto& [text, n] : expected) {
            // At least, not exactly: the same text may also stand elsewhere on the pages, as in a
            // heading.
            EXPECT_GE(printed[text], n) << text.toStdString();
            values += n;
        }
        // With nothing expected the loop above would pass without checking a single number.
        EXPECT_GT(values, 0);
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(sheet), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-variables-" + view + ".pdf");
    }
}

// One stage is left visible and the simulations are hidden before the first print; this holds for
// all four sheets, as no case changes it.
TEST_F(DemoSheetsTest, PortraitSummariesKeepTheirNumbersApart)
{
    demo.patient->Stages()->SetCurrent(demo.Stages().front());
    for (size_t i = 0; i < demo.Stages().size(); ++i)
        demo.Stages()[i]->SetVisible(i == 0);
    for (const IXMLSimulationPtr& s : demo.Simulations())
        s->SetVisible(false);
    struct Case {
        QString sheet;
        std::function<void()> print;
    };
    const std::vector<Case> cases = {
        {"Lateral", [&] { printer.PrintLateralPortrait(0, shipped.vdefs->GetVariableDefs("Lateral"), false); }},
        {"Frontal", [&] { printer.PrintFrontalPortrait(0, shipped.vdefs->GetVariableDefs("Frontal")); }},
        {"Upper/Lower Arch - Portrait", [&] { printer.PrintUpperLowerArchPortrait(0, shipped.vdefs); }},
        {"StructuredVariables",
         [&] { printer.PrintStructuredVariables("Lateral", shipped.vdefs->GetVariableDefs("Lateral")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.toStdString());
        QFile::remove(Pdf(c.sheet));
        ASSERT_TRUE(printer.PrintSheet(c.sheet, c.print));
        for (const auto& page : PdfWordsByPage(Pdf(c.sheet))) {
            // The distance is one millimetre in points, 72 / 25.4 or about 2.83.
            ExpectNumbersApart(page, 72 / 25.4);
            // Units print whole.
            for (const TWord& w : page)
                EXPECT_FALSE(w.text.contains(QChar(0x2026)) && w.text.size() <= 2) << w.text.toStdString();
        }
        // The arch sheet's name has a slash, which would be read as a folder in the copy's path.
        // The name is copied first because replace() changes the string it is called on.
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(c.sheet), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/demo-summary-"
                                          + QString(c.sheet).replace('/', '-') + ".pdf");
    }
}

// Beyond size and spacing, the test rebuilds each shortened name from the words of the page: from
// a word with an ellipsis it walks left over the neighbouring words, adds what follows on the
// right, and compares the result with the shortened names already met on that page.
TEST_F(DemoSheetsTest, SummaryNamesPrintAtTheSheetsFontAndStayDistinguishable)
{
    demo.patient->Stages()->SetCurrent(demo.Stages().front());
    const IXMLVariableDefsPtr lateral = shipped.vdefs->GetVariableDefs("Lateral");
    struct Case {
        QString sheet;
        // True leaves the first stage alone visible; false shows every stage and simulation. The
        // structured sheet is printed both ways.
        bool oneStage;
        std::function<void()> print;
    };
    const std::vector<Case> cases = {
        {"Lateral", true, [&] { printer.PrintLateralPortrait(0, lateral, false); }},
        {"Lateral 2", true, [&] { printer.PrintLateralPortrait2(0, lateral, false); }},
        {"Frontal", true, [&] { printer.PrintFrontalPortrait(0, shipped.vdefs->GetVariableDefs("Frontal")); }},
        {"StructuredVariables", true, [&] { printer.PrintStructuredVariables("Lateral", lateral); }},
        {"StructuredVariables", false, [&] { printer.PrintStructuredVariables("Lateral", lateral); }},
    };
    const QChar ellipsis(0x2026);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.toStdString() + (c.oneStage ? " one stage" : " all"));
        // Set again for each case, because the last one shows everything and the others must not
        // depend on their order.
        for (size_t i = 0; i < demo.Stages().size(); ++i)
            demo.Stages()[i]->SetVisible(i == 0 || !c.oneStage);
        for (const IXMLSimulationPtr& s : demo.Simulations())
            s->SetVisible(!c.oneStage);
        QFile::remove(Pdf(c.sheet));
        ASSERT_TRUE(printer.PrintSheet(c.sheet, c.print));
        for (const auto& page : PdfWordsByPage(Pdf(c.sheet))) {
            ExpectClearPage(page, kPortrait, LogoWidth(printer.Logo));
            ExpectNumbersApart(page, 72 / 25.4);
            // The summary's words: under its heading, or under the legend on the structured sheet.
            const auto heading = FindWord(page, "Summary");
            // The search starts a point below the heading, so the heading itself is left out.
            // Without one it starts a point above 15 % of the page height, about 125 points down.
            const double top = heading ? heading->yMax + 1 : 0.15 * kPortrait.height() - 1;
            // A new list for each page: the same shortened name may come again on a further page,
            // but not twice on one.
            QStringList shortened;
            for (const TWord& w : page) {
                if (w.yMin < top || IsNumberWord(w.text))
                    continue;
                EXPECT_GE(w.yMax - w.yMin, 7) << w.text.toStdString();
                if (!w.text.contains(ellipsis))
                    continue;
                // A shortened name keeps its end, and no other name shortens to the same words.
                // The name: the words of its size run together with it on its line, up to its
                // unit (a name set smaller stands apart from the interpretation before it).
                const auto nameWord = [&](const TWord& o) {
                    // Top and bottom must both agree within half a point, which ties a word to the
                    // same line and the same size. Numbers and units are refused, so the walk ends
                    // at them.
                    return std::abs(o.yMin - w.yMin) < 0.5 && std::abs(o.yMax - w.yMax) < 0.5
                           && !IsNumberWord(o.text) && o.text != "mm" && o.text != QChar(0xB0);
                };
                QString name = w.text;
                // Each pass looks through the whole page, as the words need not come in reading
                // order. With left at 100, a word from 80 to 97 is put in front of the name and
                // left becomes 80. The next word must then end between 75 and 80. Every word taken
                // moves left further to the left, so the loop ends with the first pass that finds
                // none.
                for (double left = w.xMin, found = 1; found;) {
                    found = 0;
                    for (const TWord& o : page)
                        if (nameWord(o) && o.xMax < left && o.xMax > left - 5) {
                            name = o.text + ' ' + name;
                            left = o.xMin;
                            found = 1;
                        }
                }
                // The distance is measured from the shortened word itself and does not move on, so
                // what is added here starts within 5 points of its end.
                for (const TWord& next : page)
                    if (nameWord(next) && next.xMin > w.xMax && next.xMin < w.xMax + 5)
                        name += ' ' + next.text;
                // A name that ends in the ellipsis has lost its end, the part by which similar
                // names are told apart.
                EXPECT_FALSE(name.endsWith(ellipsis)) << name.toStdString();
                EXPECT_FALSE(shortened.contains(name)) << name.toStdString();
                shortened << name;
            }
        }
        // The ending keeps the two prints of the structured sheet apart.
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(Pdf(c.sheet), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/names-" + c.sheet
                                          + (c.oneStage ? "-1" : "-all") + ".pdf");
    }
}

// Each view is printed with one data set and then with all. The words of the name column are
// joined into one long text over all pages, and every visible definition's name is looked up in
// it, so a name may be broken over several lines and still be found.
TEST_F(DemoSheetsTest, VariablesTablesWriteEveryShippedNameWhole)
{
    // One data set (its names have the room the other blocks leave) and five, four of
    // them a page (the names keep little more than a block).
    const auto stages = demo.patient->Stages();
    for (const IXMLStagePtr& s : demo.Stages())
        stages->AppendCopy(s);
    const QChar ellipsis(0x2026);
    for (const bool full : {false, true}) {
        // In the first round the first stage is the only data set, since the simulations are
        // hidden as well; in the second the copies are shown too.
        for (const IXMLStagePtr& s : stages->ChildrenAs<IXMLStage>())
            s->SetVisible(full || s == stages->GetFirst());
        for (const IXMLSimulationPtr& s : demo.Simulations())
            s->SetVisible(full);
        for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"}) {
            SCOPED_TRACE(std::string(view) + (full ? " full" : " one"));
            const IXMLVariableDefsPtr defs = shipped.vdefs->GetVariableDefs(view);
            // A view without definitions has no names to look for and is passed over.
            if (!defs)
                continue;
            QStringList names;
            // Units are collected from hidden definitions as well, names from the visible ones
            // only.
            QSet<QString> units;
            for (auto g = defs->GetFirst(); g; g = defs->GetNext(g))
                for (auto d = g->GetFirst(); d; d = g->GetNext(d)) {
                    units.insert(d->ChildText("Unit"));
                    if (d->GetAttribute("Visible") != "False")
                        names << d->ChildText("Name");
                }
            const QString sheet = QString(view) + " - Variables";
            QFile::remove(Pdf(sheet));
            // Any outcome other than a printed sheet leads on to the next view without a failure,
            // so the checks below apply only to views that give a PDF.
            if (printer.RunSheet(sheet, sheet, [&] { printer.PrintVariables(view, defs); }) != TSheetOutcome::Printed)
                continue;
            // The name column's words in reading order, units left out: every name stands
            // in it whole, its lines one after the other.
            QStringList column;
            for (const auto& page : PdfWordsByPage(Pdf(sheet))) {
                ExpectClearPage(page, kPortrait, LogoWidth(printer.Logo));
                // The heading "Value" marks the column's limits: a name word ends more than 2
                // points to its left and stands no higher than the heading's own line. This keeps
                // the page header out. A page without the heading fails here, before its position
                // is used.
                const auto value = FindWord(page, "Value");
                ASSERT_TRUE(value);
                std::vector<TWord> left;
                for (const TWord& w : page)
                    if (w.xMax < value->xMin - 2 && w.yMin > value->yMin - 1 && !units.contains(w.text))
                        left.push_back(w);
                std::stable_sort(left.begin(), left.end(), [](const TWord& a, const TWord& b) {
                    return std::abs(a.yMin - b.yMin) > 2 ? a.yMin < b.yMin : a.xMin < b.xMin;
                });
                for (const TWord& w : left) {
                    EXPECT_FALSE(w.text.contains(ellipsis)) << w.text.toStdString();
                    column << w.text;
                }
            }
            // The spaces at both ends let the first and last names match like the others.
            // Searching with a space on either side finds whole words only: "Arch" is not found in
            // "Arches".
            const QString text = ' ' + column.join(' ') + ' ';
            for (const QString& name : names)
                EXPECT_TRUE(text.contains(' ' + name + ' ')) << name.toStdString();
            if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
                QFile::copy(Pdf(sheet), qEnvironmentVariable("KALVO_KEEP_SHEETS")
                                            + QString("/names-%1-%2.pdf").arg(view, full ? "full" : "one"));
        }
    }
}
