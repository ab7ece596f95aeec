#include "FileDialogs.h"

#include "DialogIcons.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QPixmapCache>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// tcmalloc's, when the program allocates through it (the sanitizer builds do not).
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));

namespace {

// Lives to the program's end: the dialogs only borrow it.
QFileIconProvider& SharedIconProvider()
{
    static auto* provider = new QFileIconProvider;
    return *provider;
}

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
    UseSharedButtonIcons(dialog);
    // Later, so that the dialog (and its folder-reading thread) are gone first, as they are once its command has returned.
    QObject::connect(&dialog, &QDialog::finished, [] { QTimer::singleShot(0, &ReleaseLeftovers); });
}
