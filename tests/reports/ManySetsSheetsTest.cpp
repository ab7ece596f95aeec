// The lateral sheets of a patient of many stages and simulations: every change
// value is printed, those that do not fit the page going on to further pages
// under the patient's header, each heading with its values.

#include "PatientSheetsFixture.h"
#include "SmallTmpfs.h"

#include <map>

namespace {

class ManySetsSheets : public PatientSheetsTest {
protected:
    ManySetsSheets() : patient(many.Write(dir.filePath("Many.k4xd"))) { sheet.Patient = patient.patient; }
    // How often each word stands on the sheet's pages, which must all lie on the page.
    std::map<QString, int> Printed(const QString& name, QSizeF page)
    {
        std::map<QString, int> printed;
        if (qEnvironmentVariableIsSet("KALVO_KEEP_SHEETS"))
            QFile::copy(SheetPdf(name), qEnvironmentVariable("KALVO_KEEP_SHEETS") + "/many-" + name + ".pdf");
        pages = PdfWordsByPage(SheetPdf(name));
        for (const auto& words : pages)
            for (const TWord& w : words) {
                EXPECT_LT(w.xMax, page.width()) << w.text.toStdString();
                EXPECT_LT(w.yMax, page.height()) << w.text.toStdString();
                ++printed[w.text];
            }
        return printed;
    }
    static QString Change(int s, int k) { return QString::asprintf("%4.1f", TManySets::Change(s, k)).trimmed(); }

    const TManySets many{9, 1};
    TReportPatient patient;
    std::vector<std::vector<TWord>> pages;
};

} // namespace

TEST_F(ManySetsSheets, LandscapeLateralPrintsEveryChange)
{
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    ASSERT_TRUE(sheet.PrintSheet("Lateral", [&] { sheet.PrintLateral(0); }));
    const auto printed = Printed("Lateral", kLandscape);
    ASSERT_GE(pages.size(), 2u);
    // Every page keeps its words off the page's edges, the logo and each other.
    for (const auto& page : pages)
        ExpectClearPage(page, kLandscape, LogoWidth(sheet.Logo));
    // The stages' changes from stage 2 on and every simulation's, each once.
    int changes = 0;
    for (int s = 1; s <= 9; ++s)
        for (int k = 0; k < 5; ++k) {
            for (const int set : s > 1 ? std::vector<int>{s, s + 10} : std::vector<int>{s + 10}) {
                const auto it = printed.find(Change(set, k));
                EXPECT_TRUE(it != printed.end() && it->second == 1) << Change(set, k).toStdString();
                ++changes;
            }
        }
    EXPECT_EQ(changes, 85);
    EXPECT_GE(printed.at("from"), 9);
    // A further page has the patient's header; no heading ends a column apart from its
    // values, and values going on in a column stand under their heading again.
    EXPECT_EQ(RowText(pages[1], 1, kLandscape, 0.1, 0.5), "M9 - Many Sets");
    for (const auto& page : pages)
        for (const TWord& w : page)
            if (w.text == "Change" || w.text == "Change:") {
                bool below = false;
                for (const TWord& v : page)
                    below = below
                            || ((v.text.endsWith("Rot") || v.text.endsWith("RelChange"))
                                && std::abs(v.xMin - w.xMin) < 2 && v.yMin > w.yMax
                                && v.yMin < w.yMax + 0.03 * kLandscape.height());
                EXPECT_TRUE(below) << w.text.toStdString() << " at " << w.xMin << "," << w.yMin;
            }
}

TEST_F(ManySetsSheets, Lateral2PrintsEveryStageChangeAndTheSimulations)
{
    ASSERT_TRUE(sheet.PrintSheet("Lateral 2", [&] { sheet.PrintLateral2(0); }));
    const auto printed = Printed("Lateral 2", kLandscape);
    for (int s = 2; s <= 9; ++s)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(printed.count(Change(s, k)), 1u) << Change(s, k).toStdString();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(printed.count(Change(11, k)), 1u);
    // The changes 7 to 8 and 8 to 9 among them.
    EXPECT_GE(printed.at("Changes:"), 9);
}

TEST_F(ManySetsSheets, AMultiPageSheetOnAFullDiskNamesTheDisksCause)
{
    const QString folder = dir.filePath("small");
    TSmallTmpfs small(folder, "200k");
    if (!small.Mounted())
        GTEST_SKIP() << "no right to mount a tmpfs here";
    sheet.SetPdfBase(folder + "/printed");
    sheet.LoadLogo(QStringLiteral(KALVO_SYSTEM_DIR "/KalvoLogo.bmp"));
    const std::vector<std::pair<QString, std::function<void()>>> sheets = {
        {"Lateral", [&] { sheet.PrintLateral(0); }},
        {"Lateral 2", [&] { sheet.PrintLateral2(0); }},
    };
    for (const auto& [name, print] : sheets) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(small.FillLeaving(4096));
        prompter.Messages.clear();
        EXPECT_FALSE(sheet.PrintSheet(name, print));
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_TRUE(prompter.Messages[0].Text.endsWith("No space left on device"))
            << prompter.Messages[0].Text.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    }
}
