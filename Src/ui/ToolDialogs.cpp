// The settings dialog, the structures dialog and the login, as the window calls
// them.

#include "MainForm.h"

void TKalvoForm::ConnectToolDialogs()
{
}
