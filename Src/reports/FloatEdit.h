#pragma once
// A one-line field for a number written with "." as decimal separator. Typing
// lets through digits, "-", backspace and one "."; with Ctrl held every key
// passes, so copy, cut and paste reach the field.

#include <QLineEdit>

class TFloatEdit : public QLineEdit {
    Q_OBJECT
public:
    // The field showing "0".
    explicit TFloatEdit(QWidget* parent = nullptr);
    // 0 for an empty text; otherwise the text read with ".". Throws EConvertError
    // for text that is not a number ("-", "1-2").
    double Value() const;
    // Shows the number with "." in general format.
    void SetValue(double value);
    // Whether a typed character passes the filter, given the current text and
    // whether Ctrl is held; a "." is refused when the text already has one.
    static bool Accepts(QChar c, const QString& text, bool ctrl);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
