/*
 * Filters characters as they are typed and turns the text into a number and back; pasted text
 * skips the filter, so a bad number shows up only in Value().
 */
#include "FloatEdit.h"

#include "MathLib.h"

#include <QKeyEvent>

TFloatEdit::TFloatEdit(QWidget* parent) : QLineEdit(parent)
{
    SetValue(0);
}

double TFloatEdit::Value() const
{
    return text().isEmpty() ? 0.0 : StrToFloatDot(text());
}

void TFloatEdit::SetValue(double value)
{
    setText(FloatToStrDot(value));
}

bool TFloatEdit::Accepts(QChar c, const QString& text, bool ctrl)
{
    if (ctrl)
        return true;
    if (c == QLatin1Char('.'))
        return !text.contains(QLatin1Char('.'));
    // The place of "-" is not checked, so "1-2" can be typed.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('\b') || c == QLatin1Char('-');
}

void TFloatEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // Keys that type nothing (arrows, delete, home) keep their editing meaning.
    if (typed.size() == 1 && typed[0].isPrint() && !Accepts(typed[0], text(), ctrl)) {
        // Accepting without calling the base class drops the character.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
