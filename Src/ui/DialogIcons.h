#pragma once
// One set of icons for the program's dialogs. Qt makes a dialog's button and
// message icons anew for every dialog, and its pixmap cache keeps the scaled
// copies of every new icon under keys that no later dialog asks for; even once
// evicted, each such entry leaves a little behind, so a working day of dialogs
// would pile them up. With the icons shared, a later dialog finds in the cache
// what the first one put there.

#include <QMessageBox>

class QPixmap;
class QWidget;

// Once dialog is shown (when its buttons are all there), each of its buttons with an
// icon gets the icon that the first dialog to show a button of that name and text had.
void UseSharedButtonIcons(QWidget& dialog);
// The message box picture of the kind (Question, Warning, ...), made once.
QPixmap SharedMessageIcon(QMessageBox::Icon icon);
