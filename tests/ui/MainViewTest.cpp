#include "DigitizingFixture.h"

#include "Environment.h"
#include "KoglMainView.h"
#include "Point.h"

#include <QApplication>
#include <QImage>

using MainViewOnTheDemo = UiFixture;

TEST_F(MainViewOnTheDemo, StageOneIsTracedInItsColourAtItsLandmarks)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    // The view at the size its expected pixels were read at: where two stages' lines
    // cross near a landmark, another size may rasterize the later one on top.
    form.resize(1280, 1111);
    form.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    TKOGLMainView& view = *form.MainView;
    ASSERT_TRUE(view.isValid());
    KeepGLDriverLoaded();
    const QImage frame = view.grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    // "Stage.Colors.MA" of the shipped settings: the window colour 255, pure red
    const TColor colour = form.Environment->GetColor("Stage.Colors.MA");
    const QColor red(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const IXMLPointDataPtr lateral = form.Patient()->GetStage(1)->Lateral();
    int landmarks = 0, traced = 0;
    // landmarks on the traced lines of the lateral structures
    for (const char* id : {"n", "pg", "ar", "go", "sp", "pm"}) {
        const IXMLPointPtr p = lateral->GetPoint(id);
        if (!p || !p->GetExists())
            continue;
        ++landmarks;
        const QPointF at = WorldToScreen(view, p->GetX(), p->GetY());
        const qreal dpr = frame.devicePixelRatio();
        if (ColourNear(frame, at * dpr, red, 3))
            ++traced;
        else
            ADD_FAILURE() << id << " at " << at.x() << "," << at.y() << " is not traced in red";
    }
    EXPECT_EQ(landmarks, 6);
    EXPECT_EQ(traced, landmarks);
}
