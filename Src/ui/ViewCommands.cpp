// The view, picture, overlay and zoom commands of the main window.

#include "MainForm.h"

void TKalvoForm::ConnectViewCommands()
{
}
