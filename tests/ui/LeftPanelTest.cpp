#include "GridWindowFixture.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

// The left panel on the demo at the test screen's 1280 x 1024: what the grids show is
// read in full, and no room stays empty while a grid below must scroll.
using LeftPanel = GridWindow;

namespace {

// The pixels a key's label takes from its cell's left edge, as the grid paints it.
int KeyExtent(const TValueListEditorExt& grid, int row)
{
    QFont font = grid.font();
    font.setBold(TValueListEditor::IsFoldable(grid.GetNode(row)));
    return grid.NodeLevel(row) * 8 + 16 + QFontMetrics(font).horizontalAdvance(TValueListEditor::KeyLabel(grid.Keys(row)));
}

// The pixels a value's text takes from its cell's left edge.
int ValueExtent(const TValueListEditorExt& grid, const QString& text)
{
    return 2 + QFontMetrics(grid.font()).horizontalAdvance(text);
}

// The width of the value column that shows on screen, also with the grid's scroll bar.
int VisibleValueWidth(const TValueListEditorExt& grid)
{
    const int scrollBar = grid.verticalScrollBar()->isVisible()
                              ? 0
                              : grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid.verticalScrollBar());
    return grid.viewport()->width() - scrollBar - grid.columnWidth(0);
}

} // namespace

TEST(LeftPanelWidth, TheContentsWithinTheRoomNeverBelowTheStartWidth)
{
    struct TCase {
        int content, room, width;
    };
    const TCase cases[] = {
        {200, 400, 257}, // content that fits keeps the start width
        {305, 330, 305}, // wider content widens the panel
        {400, 330, 330}, // as far as the main view keeps its film
        {400, 100, 257}, // a small screen keeps the start width
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LeftPanelWidth(c.content, c.room), c.width) << c.content << " in " << c.room;
}

TEST_F(LeftPanel, StageKeysAndBoneStagesAreReadInFull)
{
    BindStage(1);
    TValueListEditorExt& grid = *Grid();
    Reveal(Stage(1)->Lateral()->CalculatedPoints());
    Reveal(Stage(1)->CDS()->GetChronologicalAge());
    QApplication::processEvents();
    // with the unfolded rows the grid scrolls; its scroll bar takes from the values
    for (const char* key : {"RusStages", "ForcedSkeletalAge", "DateOfRusStages", "CDS.ChronologicalAge", "Lateral.CalculatedPoints"}) {
        const int row = grid.FindRow(key);
        ASSERT_GE(row, 0) << key;
        EXPECT_LE(KeyExtent(grid, row), grid.KeyColumnWidth()) << key;
    }
    const QString stages = grid.Values(grid.FindRow("RusStages"));
    ASSERT_EQ(stages, "FF-EEE-EEE-EE-EEE");
    EXPECT_LE(ValueExtent(grid, stages), VisibleValueWidth(grid));
    // any bone stages, the widest letters too
    for (const char* other : {"HH-HHH-HHH-HH-HHH", "DD-DDD-DDD-DD-DDD", "GG-GGG-GGG-GG-GGG"})
        EXPECT_LE(ValueExtent(grid, other), VisibleValueWidth(grid)) << other;
}

TEST_F(LeftPanel, SimulationKeysAreReadInFull)
{
    BindSimulation(1);
    TValueListEditorExt& grid = *Grid();
    for (int row = 0; row < grid.RowCount(); ++row)
        if (TValueListEditorExt::IsFoldable(grid.GetNode(row)))
            grid.ExpandRow(row);
    QApplication::processEvents();
    ASSERT_GT(grid.RowCount(), 20);
    for (int row = 0; row < grid.RowCount(); ++row) {
        if (grid.NodeLevel(row) <= 1) {
            EXPECT_LE(KeyExtent(grid, row), grid.KeyColumnWidth()) << grid.Keys(row).toStdString();
        }
    }
}

TEST_F(LeftPanel, KeepsItsStartWidthAtLeastAndTheMainViewTheFilmsBreadth)
{
    const int left = form->LeftPanel->width();
    EXPECT_GE(left, 257);
    // the main view still holds the demo's 20 cm broad film at the default zoom
    const double worldPerPixel = form->MainView->ScaleX;
    ASSERT_GT(worldPerPixel, 0);
    EXPECT_GE(form->MainView->width(), 20000 / worldPerPixel);
    // the right panel keeps its share of the screen
    EXPECT_EQ(form->RightPanel->width(), RightPanelWidth(QGuiApplication::primaryScreen()->geometry().width()));
}

TEST_F(LeftPanel, MaindataGridIsAsHighAsItsRows)
{
    TValueListEditorExt& grid = *form->Maindata;
    ASSERT_EQ(grid.RowCount(), 8);
    const QRect last = grid.visualRect(grid.model()->index(grid.RowCount() - 1, 1));
    // every row shows, and under the last one no more than a row's height stays empty
    EXPECT_LE(last.bottom(), grid.viewport()->height());
    EXPECT_LT(grid.viewport()->height() - last.bottom(), grid.verticalHeader()->defaultSectionSize());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    // the data-set list follows at once; the stage grid below gets the rest of the panel
    const QWidget* dataSets = form->ActiveDatasetCombo->parentWidget();
    EXPECT_EQ(dataSets->geometry().top(), grid.geometry().bottom() + 1);
    EXPECT_EQ(dataSets->geometry().bottom(), form->LeftPanel->height() - 1);
}

TEST_F(LeftPanel, MaindataGridFollowsItsRows)
{
    TValueListEditorExt& grid = *form->Maindata;
    const int row = grid.verticalHeader()->defaultSectionSize();
    const int eight = grid.height();
    grid.SetRootNode(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(grid.height(), eight - 7 * row); // without rows it keeps one row's height
    grid.SetRootNode(Patient()->Maindata());
    QApplication::processEvents();
    EXPECT_EQ(grid.height(), eight);
}
