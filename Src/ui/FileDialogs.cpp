#include "FileDialogs.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QPixmapCache>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// tcmalloc's, when the program allocates through it (the sanitizer builds do not).
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));

namespace {

// Both live to the program's end: the dialogs only borrow them.
QFileIconProvider& SharedIconProvider()
{
    static auto* provider = new QFileIconProvider;
    return *provider;
}

QHash<QString, QIcon>& SharedButtonIcons()
{
    static auto* icons = new QHash<QString, QIcon>;
    return *icons;
}

// Gives the dialog's buttons the shared icons once it is shown, when the accept
// mode and the options have made the buttons it will have.
class TSharedButtonIcons : public QObject {
public:
    explicit TSharedButtonIcons(QFileDialog& dialog) : QObject(&dialog) { dialog.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            for (QAbstractButton* button : static_cast<QWidget*>(watched)->findChildren<QAbstractButton*>()) {
                if (button->icon().isNull())
                    continue;
                // The tool buttons have names of their own; the dialog's buttons are told apart by their text.
                const QString key = button->objectName() + QLatin1Char('/') + button->text();
                auto known = SharedButtonIcons().constFind(key);
                if (known == SharedButtonIcons().cend())
                    SharedButtonIcons().insert(key, button->icon());
                else
                    button->setIcon(*known);
            }
        return false;
    }
};

// What the dialogs' painting left in Qt's pixmap cache is dropped (the rest of the
// window draws its part again at its next paint), and the allocator's free memory
// goes back to the system.
void ReleaseLeftovers()
{
    QPixmapCache::clear();
    if (MallocExtension_ReleaseFreeMemory)
        MallocExtension_ReleaseFreeMemory();
#ifdef __GLIBC__
    else
        malloc_trim(0);
#endif
}

} // namespace

void PrepareProgramFileDialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&SharedIconProvider());
    new TSharedButtonIcons(dialog);
    // Later, so that the dialog (and its folder-reading thread) are gone first, as they are once its command has returned.
    QObject::connect(&dialog, &QDialog::finished, [] { QTimer::singleShot(0, &ReleaseLeftovers); });
}
