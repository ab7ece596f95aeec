// The tracings of the shown data sets on a page: each in its settings colour,
// the fill pass only with the fill switch, nothing for a simulation without a
// reference stage.

#include "SheetsFixture.h"
#include "Drawing.h"
#include "Stage.h"
#include "ViewClasses.h"
#include "analysis/DemoPatient.h"

namespace {

// Adds up the red, green and blue distances from c and counts a pixel when the sum is below 60, so
// slightly blended line edges still count. The three colours below stay apart: purple (128, 0,
// 128) and growth (128, 0, 255) differ by 127, red and purple by 255.
int PixelsNear(const QImage& page, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor p = page.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 60;
        }
    return n;
}

// A grey value of 253 or more passes as white, so faint rendering traces do not count as ink.
int NonWhite(const QImage& page)
{
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            n += qGray(page.pixel(x, y)) < 253;
    return n;
}

// The number after each name is red + 256 * green + 65536 * blue: 16711808 = 128 + 65536 * 255
// gives red 128, green 0, blue 255.
const QColor kStage1(255, 0, 0);       // "MA" 255
const QColor kStage2(128, 0, 128);     // "TA" 8388736
const QColor kGrowth(128, 0, 255);     // "Growth" 16711808

class DrawingsOnPage : public DemoSheetsTest {
protected:
    // Prints the chosen passes on a landscape page and returns it at 254 dpi.
    QImage Print(const QString& sheet, bool fill, bool draw)
    {
        EXPECT_TRUE(printer.PrintSheet(sheet, [&] {
            printer.BeginPrintingLandscape(sheet, false);
            QPen pen = printer.Canvas().pen();
            pen.setWidth(6);
            printer.Canvas().setPen(pen);
            // The negative y scale turns the drawing's upward axis into the page's downward one;
            // the shift by half of W and H moves it to the middle of the page.
            TAffineTransformation at;
            at.Scale(printer.ScaleX, -printer.ScaleY);
            at.Translate(printer.W / 2.0, printer.H / 2.0);
            // With neither flag set the last branch still runs the line pass, so this gives no
            // empty page to compare with.
            if (fill && draw)
                printer.PrintAllDrawings(printer.Canvas(), at, "Lateral");
            else if (fill)
                printer.PrintAllDrawingsFill(printer.Canvas(), at, "Lateral");
            else
                printer.PrintAllDrawingsDraw(printer.Canvas(), at, "Lateral");
        }));
        return PdfPage(Pdf(sheet), dir.filePath(sheet));
    }
    // A position past the end of a list counts as false: {} hides everything, and {true} shows the
    // first one alone.
    void ShowOnly(const std::vector<bool>& stages, const std::vector<bool>& sims)
    {
        for (size_t i = 0; i < demo.Stages().size(); ++i)
            demo.Stages()[i]->SetVisible(i < stages.size() && stages[i]);
        for (size_t i = 0; i < demo.Simulations().size(); ++i)
            demo.Simulations()[i]->SetVisible(i < sims.size() && sims[i]);
    }
};

} // namespace

TEST_F(DrawingsOnPage, EachShownDataSetInItsColour)
{
    ASSERT_GE(demo.Stages().size(), 2u);
    ASSERT_EQ(demo.Stages()[1]->StageType(), "TA");
    ASSERT_EQ(demo.Simulations()[0]->GetSimulationType(), "Growth");
    struct Case {
        std::vector<bool> stages, sims;
        bool first, second, growth;
    };
    int n = 0;
    for (const Case& c : {Case{{true, true}, {}, true, true, false}, Case{{true, false}, {}, true, false, false},
                          Case{{false, false}, {}, false, false, false},
                          Case{{false, false}, {true}, false, false, true}}) {
        // The running number names both the failing case and its sheet, Draw1 to Draw4.
        SCOPED_TRACE(++n);
        ShowOnly(c.stages, c.sims);
        const QImage page = Print(QString("Draw%1").arg(n), false, true);
        // The count is turned into a yes or no first, so one line checks both that a shown colour
        // is there and that a hidden one stays at 200 pixels or fewer.
        EXPECT_EQ(PixelsNear(page, kStage1) > 200, c.first);
        EXPECT_EQ(PixelsNear(page, kStage2) > 200, c.second);
        EXPECT_EQ(PixelsNear(page, kGrowth) > 200, c.growth);
    }
}

TEST_F(DrawingsOnPage, SimulationWithoutReferenceIsNotDrawn)
{
    ShowOnly({}, {true});
    // The simulation stays visible, so only the missing reference can keep it off the page.
    demo.Simulations()[0]->GetReference1Node()->SetText("None");
    const QImage page = Print("NoReference", true, true);
    EXPECT_EQ(PixelsNear(page, kGrowth), 0);
    EXPECT_EQ(NonWhite(page), 0);
}

TEST_F(DrawingsOnPage, FillPassDrawsOnlyWithTheFillSwitch)
{
    ShowOnly({true, true}, {});
    // Both stages are shown here, so a blank page can only come from the switch.
    ds.ShowFill = false;
    const QImage none = Print("NoFill", true, false);
    EXPECT_EQ(NonWhite(none), 0);
    ds.ShowFill = true;
    const QImage fills = Print("Fill", true, false);
    EXPECT_GT(NonWhite(fills), 1000);
    // The full print lays the lines over the fills of both stages.
    const QImage both = Print("Both", true, true);
    EXPECT_GT(PixelsNear(both, kStage1), 200);
    EXPECT_GT(PixelsNear(both, kStage2), 200);
}
