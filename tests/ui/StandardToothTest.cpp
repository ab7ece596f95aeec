// Digitizing the demo's own X-ray with "Standard Tooth Length" on, as a new user does:
// every landmark of the walk clicked where the demo has it, up to the upper incisor's
// incisal point; then the pointer moves 40 mm away along the tooth.
#include "DigitizingFixture.h"

#include <QMouseEvent>

#include <map>

namespace {

struct TWorld {
    double x, y;
};

class StandardTooth : public DigitizingFixture {
protected:
    // Opens the demo on its first stage with its own X-ray and emptied lateral set (the
    // picture's corners kept where the demo has them); kept holds where the demo had
    // every landmark.
    void OpenOnTheDemoXray()
    {
        // The demo's X-ray is found beside its document.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"), work.filePath("DemoXray.bmp")));
        ShowDemoStage(1);
        ASSERT_FALSE(HasFatalFailure());
        TKalvoForm& f = *form;
        xray = lateral->ChildAs<IXMLPicture>("Xray");
        ASSERT_TRUE(xray);
        ASSERT_TRUE(f.MainView->MakeCurrentContext());
        ASSERT_EQ(xray->LoadEx(f.Environment, GetExeFolder()), QPoint(500, 600));
        for (IXMLPointPtr p = lateral->Points()->GetFirst(); p; p = lateral->Points()->GetNext(p))
            if (p->GetExists())
                kept[p->GetId()] = {p->GetX(), p->GetY()};
        ASSERT_TRUE(kept.count("isi") && kept.count("asi") && kept.count("re1"));
        lateral->Points()->DeleteAllPoints();
        for (const char* corner : {"re1", "re2", "re3"}) {
            const TWorld at = kept.at(QString::fromLatin1(corner));
            lateral->Points()->AddPoint(QString::fromLatin1(corner))->SetXY(at.x, at.y);
        }
        lateral->Points()->Rehash();
        if (const IXMLPointsPtr calculated = lateral->CalculatedPoints())
            calculated->DeleteAllPoints();
        f.SelectStage(stage, true);
        f.PS->State = SStage;
        f.PS->DetermineInputPictures();
        f.SetAnalysisView(AVLateral);
        Settle();
    }

    // The pointer moved, without a button, to the screen pixel of the world point; the
    // world point of that pixel.
    TWorld MoveToWorld(double x, double y)
    {
        const QPoint at = WorldToScreen(*form->MainView, x, y).toPoint();
        EXPECT_TRUE(form->MainView->rect().contains(at)) << at.x() << ", " << at.y();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), form->MainView->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form->MainView, &move);
        Settle(2);
        TWorld r {};
        form->MainView->ScreenToAbsoluteTransform(r.x, r.y, at.x(), at.y());
        return r;
    }

    std::map<QString, TWorld> kept;
};

} // namespace

TEST_F(StandardTooth, TheUpperIncisorsApexLandsAMeanToothFromItsIncisalPoint)
{
    OpenOnTheDemoXray();
    ASSERT_FALSE(HasFatalFailure());
    TKalvoForm& f = *form;
    ASSERT_TRUE(f.Action("DigitizeStandardToothAction")->isChecked());
    ASSERT_TRUE(f.PS->StandardTooth);
    Trigger("DigitizeStartAction");
    // Each landmark the walk asks for, clicked on the film where the demo has it.
    for (int guard = 0; guard < 100 && f.PS->Point && f.PS->Point->GetIdentifier() != "isi"; ++guard) {
        const QString id = f.PS->Point->GetIdentifier();
        ASSERT_TRUE(kept.count(id)) << id.toStdString();
        const TWorld at = kept.at(id);
        MoveToWorld(at.x, at.y);
        ClickWorld(at.x, at.y);
    }
    ASSERT_TRUE(f.PS->Point);
    ASSERT_EQ(f.PS->Point->GetIdentifier(), "isi");
    ASSERT_TRUE(f.PS->IsTooth);

    const TWorld isi = kept.at("isi"), apex = kept.at("asi");
    MoveToWorld(isi.x, isi.y);
    ClickWorld(isi.x, isi.y);
    ASSERT_TRUE(f.PS->Point);
    EXPECT_EQ(f.PS->Point->GetIdentifier(), "asi");
    const IXMLPointPtr t1 = Landmark("isi"), t2 = Landmark("asi");
    ASSERT_TRUE(t1 && t2);
    const double pixel = PixelWorldSize(*f.MainView);
    EXPECT_NEAR(t1->GetX(), isi.x, pixel);
    EXPECT_NEAR(t1->GetY(), isi.y, pixel);

    // The pointer 40 mm from the incisal point, along the demo's tooth and the other way.
    const double axis = std::hypot(apex.x - isi.x, apex.y - isi.y);
    const double dx = (apex.x - isi.x) / axis, dy = (apex.y - isi.y) / axis;
    MoveToWorld(t1->GetX() - 4000 * dx, t1->GetY() - 4000 * dy);
    const QImage away = f.MainView->grabFramebuffer();
    const TWorld pointer = MoveToWorld(t1->GetX() + 4000 * dx, t1->GetY() + 4000 * dy);
    const double rx = pointer.x, ry = pointer.y;
    const QImage along = f.MainView->grabFramebuffer();

    // The apex lies a mean upper incisor (23.5 mm) from the incisal point, on the line
    // toward the pointer.
    const double length = std::hypot(t2->GetX() - t1->GetX(), t2->GetY() - t1->GetY());
    EXPECT_NEAR(length, 2350, 50) << "standard tooth " << length / 100 << " mm";
    EXPECT_NEAR(std::atan2(t2->GetY() - t1->GetY(), t2->GetX() - t1->GetX()),
                std::atan2(ry - t1->GetY(), rx - t1->GetX()), 1e-6);

    // The outline drawn around it: what the move changed on screen beside the guide
    // line (more than 0.5 mm and more than the pixel and a half its smoothing blends on
    // either side off the axis) reaches as far up the axis as the apex.
    ASSERT_EQ(away.size(), along.size());
    const double ux = (rx - t1->GetX()) / std::hypot(rx - t1->GetX(), ry - t1->GetY());
    const double uy = (ry - t1->GetY()) / std::hypot(rx - t1->GetX(), ry - t1->GetY());
    double ox, oy, ax, ay, bx, by;
    f.MainView->ScreenToAbsoluteTransform(ox, oy, 0, 0);
    f.MainView->ScreenToAbsoluteTransform(ax, ay, 1, 0);
    f.MainView->ScreenToAbsoluteTransform(bx, by, 0, 1);
    double reach = 0, start = 1e9;
    for (int py = 0; py < along.height(); ++py)
        for (int px = 0; px < along.width(); ++px) {
            const QRgb a = along.pixel(px, py), b = away.pixel(px, py);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 60)
                continue;
            const double wx = ox + px * (ax - ox) + py * (bx - ox), wy = oy + px * (ay - oy) + py * (by - oy);
            const double s = (wx - t1->GetX()) * ux + (wy - t1->GetY()) * uy;
            const double across = std::abs((wx - t1->GetX()) * uy - (wy - t1->GetY()) * ux);
            if (s < 50 || across < std::max(50.0, 1.5 * pixel) || across > 600)
                continue;
            reach = std::max(reach, s);
            start = std::min(start, s);
        }
    EXPECT_GT(reach, 2050) << "outline reaches " << reach / 100 << " mm";
    EXPECT_LT(reach, 2600) << "outline reaches " << reach / 100 << " mm";
    EXPECT_LT(start, 500) << "outline starts " << start / 100 << " mm up the axis";
}
