#include "FileDialogs.h"

#include <QFileDialog>
#include <QPixmapCache>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// tcmalloc's, when the program allocates through it (the sanitizer builds do not).
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));

void ReleaseFileDialogLeftovers()
{
    // Whatever else the cache held is drawn again the next time it is needed, at the cost of one paint.
    QPixmapCache::clear();
    if (MallocExtension_ReleaseFreeMemory)
        MallocExtension_ReleaseFreeMemory();
#ifdef __GLIBC__
    else
        malloc_trim(0);
#endif
}

void PrepareProgramFileDialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Later, so that the dialog (and its thread) are gone first, as they are once its command has returned.
    QObject::connect(&dialog, &QDialog::finished, [] { QTimer::singleShot(0, &ReleaseFileDialogLeftovers); });
}
