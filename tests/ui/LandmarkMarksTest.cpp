// What the clinician sees while digitizing: a mark in the stage's colour at every
// landmark as soon as it is entered, and where a fixer put it.

#include "DigitizingFixture.h"

#include "Environment.h"

#include <QAction>

class LandmarkMarks : public DigitizingFixture {
protected:
    void SetUp() override
    {
        DigitizingFixture::SetUp();
        picture = QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp");
    }

    QColor StageColour() const
    {
        const TColor c = form->Environment->GetColor("Stage.Colors." + stage->StageType());
        return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }

    // The view as painted now, and the screen pixel of a world point in it.
    QImage Frame()
    {
        Settle(3);
        KeepGLDriverLoaded();
        return form->MainView->grabFramebuffer();
    }
    QPointF PixelOf(const QImage& frame, QPointF world)
    {
        return WorldToScreen(*form->MainView, world.x(), world.y()) * frame.devicePixelRatio();
    }
    bool MarkedAt(QPointF world)
    {
        const QImage frame = Frame();
        return ColourNear(frame, PixelOf(frame, world), StageColour(), 1, 60);
    }
    // Whether the view shows the world point in the open: inside it and not under
    // the landmark definition picture in its bottom-right corner.
    bool Shown(QPointF world) const
    {
        TKOGLMainView& view = *form->MainView;
        const QPointF at = view.WorldToPixel(world.x(), world.y());
        const int s = view.screen()->geometry().height() * 300 / 1200;
        const bool inside = at.x() >= 2 && at.y() >= 2 && at.x() <= view.width() - 3 && at.y() <= view.height() - 3;
        return inside && !(at.x() >= view.width() - s - 3 && at.y() >= view.height() - s - 3);
    }
    QPointF At(const QString& id) const
    {
        const IXMLPointPtr p = Landmark(id);
        return p && p->GetExists() ? QPointF(p->GetX(), p->GetY()) : QPointF(1e9, 1e9);
    }
};

TEST_F(LandmarkMarks, EachClickShowsItsMarkAtOnceAndAFixerMoveShowsTheNewPlace)
{
    Open(1);
    if (HasFatalFailure())
        return;
    TKalvoForm& f = *form;
    Trigger("DigitizeStartAction");
    ASSERT_EQ(f.PS->ModeView, MVInput);
    // Nasion and sella on the film, then the cranial base beside each landmark's
    // prediction, where the view has brought it; each place is looked at before
    // and after its click.
    const QPointF reference[] = {{-3000, 1000}, {3000, 1500}};
    QStringList entered;
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(f.PS->Point);
        const QString id = f.PS->Point->GetIdentifier();
        QPointF t = step < 2 ? reference[step] : QPointF();
        double px = 0, py = 0;
        if (step >= 2) {
            ASSERT_TRUE(f.PS->HasPrediction(px, py)) << id.toStdString();
            // Off the predictions by turns, which lie on one line.
            t = QPointF(px + (step % 2 ? 400 : 100), py - 100);
        }
        EXPECT_FALSE(MarkedAt(t)) << id.toStdString() << " is marked before its click";
        ClickWorld(t.x(), t.y());
        entered << id;
        // The main reference re-bases the set: every mark stands where its landmark now is.
        int shown = 0;
        for (const QString& e : entered)
            if (Shown(At(e))) {
                ++shown;
                EXPECT_TRUE(MarkedAt(At(e))) << e.toStdString() << " is not marked after the click on "
                                             << id.toStdString();
            }
        EXPECT_GE(shown, 1) << id.toStdString();
        // The next landmark is in clear view, where the next click reaches it.
        if (f.PS->HasPrediction(px, py)) {
            const QPointF next = f.MainView->WorldToPixel(px, py);
            EXPECT_TRUE(f.MainView->IsClearPixel(next.x(), next.y())) << "after " << id.toStdString();
        }
        if (id == "sa") {
            // The re-basing keeps the film in view: its middle lies in the middle of the view.
            const QPointF middle = (At("re2") + At("re3")) / 2;
            const QPointF at = f.MainView->WorldToPixel(middle.x(), middle.y());
            EXPECT_NEAR(at.x(), f.MainView->width() / 2.0, f.MainView->width() / 6.0);
            EXPECT_NEAR(at.y(), f.MainView->height() / 2.0, f.MainView->height() / 6.0);
        }
    }
    f.PS->State = SDigitize;
    f.ForceDigitizeStop();
    ASSERT_EQ(f.PS->ModeView, MVNormal);

    // A point fixer's click moves the mark with the landmark.
    const QString moved = entered.last();
    const QPointF before = At(moved);
    f.FixerPointName = moved;
    f.FixerType = MVFixer;
    f.FixerTimerTimer();
    ASSERT_EQ(f.PS->ModeView, MVFixer);
    const QPointF after = before + QPointF(-1500, 1500);
    ASSERT_TRUE(Shown(before) && Shown(after));
    ClickWorld(after.x(), after.y());
    EXPECT_LT(std::hypot(At(moved).x() - after.x(), At(moved).y() - after.y()), 2 * PixelWorldSize(*f.MainView));
    EXPECT_TRUE(MarkedAt(At(moved)));
    EXPECT_FALSE(MarkedAt(before));
}
