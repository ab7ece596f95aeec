/*
 * Holds two stores of pictures for the whole program, one of button icons and one of message
 * pictures, each filled the first time a picture is needed. An event filter on the dialog works
 * the button store: at each Show event it either records a button's icon or replaces it with the
 * recorded one.
 */
#include "DialogIcons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QPixmap>

namespace {

// Lives to the program's end: the dialogs only borrow its icons.
QHash<QString, QIcon>& SharedButtonIcons()
{
    static auto* icons = new QHash<QString, QIcon>;
    return *icons;
}

class TSharedButtonIcons : public QObject {
public:
    explicit TSharedButtonIcons(QWidget& dialog) : QObject(&dialog) { dialog.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            for (QAbstractButton* button : static_cast<QWidget*>(watched)->findChildren<QAbstractButton*>()) {
                if (button->icon().isNull())
                    continue;
                // Tool buttons have names of their own; a dialog's buttons are told apart by their text.
                const QString key = button->objectName() + QLatin1Char('/') + button->text();
                const auto known = SharedButtonIcons().constFind(key);
                if (known == SharedButtonIcons().cend())
                    SharedButtonIcons().insert(key, button->icon());
                else
                    button->setIcon(*known);
            }
        // False lets the event go on to the dialog, which still shows itself as usual.
        return false;
    }
};

} // namespace

void UseSharedButtonIcons(QWidget& dialog)
{
    // The dialog is the filter's parent and deletes it, so no pointer is kept.
    new TSharedButtonIcons(dialog);
}

QPixmap SharedMessageIcon(QMessageBox::Icon icon)
{
    static auto* pictures = new QHash<int, QPixmap>;
    auto found = pictures->constFind(int(icon));
    if (found == pictures->cend())
        found = pictures->insert(int(icon), QMessageBox::standardIcon(icon));
    return *found;
}
