// Statistics groups on the window: the group commands and statistics mode.

#include "MainForm.h"

void TKalvoForm::ConnectStatisticsCommands()
{
}
