// The file manager, image folders, patient consolidation and the window dump.

#include "MainForm.h"

void TKalvoForm::ConnectManagerCommands()
{
}
