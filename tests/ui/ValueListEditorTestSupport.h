#pragma once
// Keys, clicks and pixels for the tests of the grids: events are sent to the
// widgets as the window system would deliver them.

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <ostream>

// Readable texts in the failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace gridtest {

// The fixed font every grid test paints with.
inline QFont TestFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    return f;
}

inline int KeyOf(QChar c)
{
    if (c.isLetter())
        return Qt::Key_A + (c.toUpper().unicode() - 'A');
    if (c.isDigit())
        return Qt::Key_0 + (c.unicode() - '0');
    switch (c.unicode()) {
    case ',': return Qt::Key_Comma;
    case '.': return Qt::Key_Period;
    case '-': return Qt::Key_Minus;
    default: return Qt::Key_unknown;
    }
}

inline void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Types the text character by character into the widget.
inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        Key(w, KeyOf(c), Qt::NoModifier, QString(c));
}

inline void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, QPoint at)
{
    Mouse(w, QEvent::MouseButtonPress, at);
    Mouse(w, QEvent::MouseButtonRelease, at);
}

// The colour number (0xRRGGBB) of a pixel of the widget as painted now.
inline unsigned PixelAt(QWidget* w, QPoint at)
{
    const QImage image = w->grab().toImage();
    return image.pixel(at) & 0xFFFFFFu;
}

// Shows the widget and lets it lay itself out.
inline void ShowAndSettle(QWidget* w)
{
    w->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace gridtest
