#pragma once
// The window on a copy of the demo whose first stage's lateral set holds only the
// picture corners of a small X-ray of ours, ready to be digitized; clicks at the
// screen positions of world points.

#include "UiFixture.h"

#include "KoglJawView.h"
#include "KoglMainView.h"
#include "Point.h"
#include "ValueListEditorExt.h"

#include <QApplication>
#include <QImage>
#include <QTest>

// The client pixel (logical) at which the view shows the world point: the view's own
// screen-to-world mapping, an affine one, inverted from three screen points.
inline QPointF WorldToScreen(TKOGLComponent& view, double x, double y)
{
    double ox, oy, ax, ay, bx, by;
    view.ScreenToAbsoluteTransform(ox, oy, 0, 0);
    view.ScreenToAbsoluteTransform(ax, ay, 1, 0);
    view.ScreenToAbsoluteTransform(bx, by, 0, 1);
    const double m00 = ax - ox, m10 = ay - oy, m01 = bx - ox, m11 = by - oy;
    const double det = m00 * m11 - m01 * m10;
    const double dx = x - ox, dy = y - oy;
    return {(m11 * dx - m01 * dy) / det, (-m10 * dx + m00 * dy) / det};
}

// The world length of one screen pixel of the view.
inline double PixelWorldSize(TKOGLComponent& view)
{
    double ox, oy, ax, ay;
    view.ScreenToAbsoluteTransform(ox, oy, 0, 0);
    view.ScreenToAbsoluteTransform(ax, ay, 1, 0);
    return std::hypot(ax - ox, ay - oy);
}

// Whether a pixel within the radius of the point has the colour, each channel
// within the tolerance (the smoothing of the lines blends their edges).
inline bool ColourNear(const QImage& img, QPointF at, QColor colour, int radius, int tolerance = 40)
{
    const int cx = int(std::lround(at.x())), cy = int(std::lround(at.y()));
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (!img.rect().contains(x, y))
                continue;
            const QColor c(img.pixel(x, y));
            if (std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                return true;
        }
    return false;
}

inline void Settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

class DigitizingFixture : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // A small X-ray of our own: 400 x 300 pixels, a grey ramp.
        picture = work.filePath("Small.bmp");
        QImage img(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(60 + x / 4, 60 + x / 4, 60 + y / 3));
        ASSERT_TRUE(img.save(picture, "BMP"));
    }

    // Opens the demo copy, shows the window and empties the stage's lateral set to the
    // corners of the small picture, placed at 40 % and 50 %; the stage becomes current.
    void Open(int stageNo = 1)
    {
        ShowDemo();
        if (!HasFatalFailure())
            PrepareStage(stageNo);
    }

    // Opens the demo copy as it is and shows the window.
    void ShowDemo()
    {
        form = StartShown(demo);
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Opens the demo copy as it is, shows the window and takes the stage's lateral set.
    void ShowDemoStage(int stageNo)
    {
        ShowDemo();
        if (HasFatalFailure())
            return;
        stage = form->Patient()->GetStage(stageNo);
        ASSERT_TRUE(stage);
        lateral = stage->Lateral();
    }

    // A window started on the file and shown; the one-shot picture load of the start
    // is over (not run) before the test acts.
    std::unique_ptr<TKalvoForm> StartShown(const QString& file)
    {
        auto started = std::make_unique<TKalvoForm>(QStringList {"kalvo5", file});
        EXPECT_FALSE(started->StartFailed()) << started->StartError().toStdString();
        started->resize(1280, 1000);
        started->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(started.get()));
        Settle();
        started->TimerCommandlineParameters.stop();
        started->IsInitializing = false;
        return started;
    }

    void PrepareStage(int stageNo)
    {
        TKalvoForm& f = *form;
        stage = f.Patient()->GetStage(stageNo);
        ASSERT_TRUE(stage);
        lateral = stage->Lateral();
        xray = lateral->ChildAs<IXMLPicture>("Xray");
        ASSERT_TRUE(f.MainView->MakeCurrentContext());
        xray->SetFilename(picture);
        const QSize size = QImage(picture).size();
        ASSERT_EQ(xray->LoadEx(f.Environment, GetExeFolder()), QPoint(size.width(), size.height()));
        lateral->Points()->DeleteAllPoints();
        lateral->Points()->Rehash();
        if (const IXMLPointsPtr calculated = lateral->CalculatedPoints())
            calculated->DeleteAllPoints();
        f.SelectStage(stage, true);
        f.PS->State = SStage;
        f.PS->DetermineInputPictures();
        f.PS->ResetReferencePoints(lateral, xray, PictureOriginOffset(AVLateral));
        f.SetAnalysisView(AVLateral);
        Settle();
    }

    void Trigger(const char* name)
    {
        QAction* a = form->Action(name);
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
        Settle(2);
    }

    // A left click at the world point in the main view.
    void ClickWorld(double x, double y)
    {
        const QPointF at = WorldToScreen(*form->MainView, x, y);
        QTest::mouseClick(form->MainView, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        Settle(2);
    }

    IXMLPointPtr Landmark(const QString& id) const { return lateral->GetPoint(id); }

    QString picture;
    std::unique_ptr<TKalvoForm> form;
    IXMLStagePtr stage;
    IXMLPointDataPtr lateral;
    IXMLPicturePtr xray;
};
