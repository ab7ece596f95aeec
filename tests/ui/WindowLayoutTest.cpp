#include "DigitizingFixture.h"

#include "VariableView.h"

#include <QHeaderView>
#include <QScreen>

// The maximized window on the demo as the program starts it, on a screen of the
// size each test names: the film whole at the default zoom and as many data-set
// columns of the variable grid read in full as the screen's breadth allows.
class WindowLayout : public UiFixture {
protected:
    // Starts the window maximized; false when the screen is not of the size asked for.
    bool StartOn(QSize screen)
    {
        if (QGuiApplication::primaryScreen()->geometry().size() != screen)
            return false;
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        EXPECT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        // as the program shows it, also without a window manager
        form->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        form->showMaximized();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Settle(10);
        return true;
    }

    // Every corner of every lateral X-ray of the demo lies inside the main view.
    void ExpectFilmsWhole() const
    {
        const TKOGLMainView& view = *form->MainView;
        ASSERT_DOUBLE_EQ(view.ZoomRatio(), view.DefaultZoom);
        ASSERT_EQ(QPoint(int(view.TranslationX), int(view.TranslationY)), view.DefaultTranslation());
        int films = 0;
        for (int no = 1; no <= form->Patient()->Stages()->Count(); ++no) {
            const IXMLPointDataPtr lateral = form->Patient()->GetStage(no)->Lateral();
            const IXMLPointPtr re1 = lateral ? lateral->GetPoint("re1") : nullptr;
            const IXMLPointPtr re2 = lateral ? lateral->GetPoint("re2") : nullptr;
            const IXMLPointPtr re3 = lateral ? lateral->GetPoint("re3") : nullptr;
            if (!re1 || !re2 || !re3)
                continue;
            ++films;
            const QPointF a(re1->GetX(), re1->GetY()), b(re2->GetX(), re2->GetY()), c(re3->GetX(), re3->GetY());
            for (const QPointF& corner : {a, b, c, b + c - a}) {
                const QPointF at = view.WorldToPixel(corner.x(), corner.y());
                EXPECT_TRUE(at.x() >= 0 && at.x() <= view.width() && at.y() >= 0 && at.y() <= view.height())
                    << "stage " << no << ": corner (" << corner.x() << "," << corner.y() << ") at pixel (" << at.x()
                    << "," << at.y() << ") of a view " << view.width() << "x" << view.height();
            }
        }
        EXPECT_EQ(films, 2);
    }

    // The first columns of the variable grid, the data sets', end inside its viewport.
    void ExpectColumnsInFull(int columns) const
    {
        const TVariableView& grid = *form->VariableView;
        ASSERT_GE(grid.model()->columnCount(), columns);
        const QHeaderView& header = *grid.horizontalHeader();
        for (int c = 0; c < columns; ++c)
            EXPECT_LE(header.sectionViewportPosition(c) + header.sectionSize(c), grid.viewport()->width())
                << grid.Headings().value(c).toStdString() << " of a grid " << grid.viewport()->width() << " wide";
    }

    // The rows the variable grid shows whole, its heading row not counted.
    int RowsShown() const
    {
        const TVariableView& grid = *form->VariableView;
        return grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize();
    }

    std::unique_ptr<TKalvoForm> form;
};

TEST_F(WindowLayout, At1280x1024TheFilmIsWholeAndTwoDataSetsRead)
{
    if (!StartOn({1280, 1024}))
        GTEST_SKIP() << "the screen is not 1280 x 1024";
    ExpectFilmsWhole();
    ExpectColumnsInFull(2);
    // the height the film leaves goes to the grid
    EXPECT_GE(RowsShown(), 10);
}

TEST_F(WindowLayout, At1920x1080TheFilmIsWholeAndAllFiveDataSetsRead)
{
    if (!StartOn({1920, 1080}))
        GTEST_SKIP() << "the screen is not 1920 x 1080";
    ExpectFilmsWhole();
    ExpectColumnsInFull(5);
    EXPECT_GE(RowsShown(), 8);
}
