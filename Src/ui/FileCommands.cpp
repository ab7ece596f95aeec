// The patient file commands of the main window: new, open, save and save as.

#include "MainForm.h"

void TKalvoForm::ConnectFileCommands()
{
}
