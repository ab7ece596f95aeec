#pragma once
// A view of the control with a settable mouse mapping, shown under a virtual X
// server, and helpers that read its pixels back.

#include "Kogl.h"
#include "PatientSelector.h"
#include "GLDriverPin.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <map>

namespace kogl_fixture {

class TTestView : public TKOGLComponent {
public:
    using TKOGLComponent::TKOGLComponent;
    std::map<TShiftState, ETransformationMode> Mapping;
    ETransformationMode GetTransformationMode(TShiftState Shift) override
    {
        const auto it = Mapping.find(Shift);
        return it == Mapping.end() ? TSNone : it->second;
    }
    QPoint Default;
    QPoint GetDefaultTranslation() const override { return Default; }
};

// Shows the view at the given client size and waits until it is on screen.
inline void ShowView(QWidget& view, int width, int height)
{
    view.resize(width, height);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    KeepGLDriverLoaded();
}

// A pointer move without a pressed button, delivered to the widget at once
// (QTest moves the system cursor for that, whose event arrives later).
inline void Hover(QWidget& widget, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), widget.mapToGlobal(QPointF(pos)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A filled square of half-size h at (x, y) in the current GL colour.
inline void Square(double x, double y, double h)
{
    glBegin(GL_QUADS);
    glVertex2d(x - h, y - h);
    glVertex2d(x + h, y - h);
    glVertex2d(x + h, y + h);
    glVertex2d(x - h, y + h);
    glEnd();
}

// The pixel as 0xRRGGBB.
inline quint32 Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

} // namespace kogl_fixture
