// Choosing, adding, deleting and renumbering stages, simulations and analyses.

#include "MainForm.h"

void TKalvoForm::ConnectDataSetCommands()
{
}
