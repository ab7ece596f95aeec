// The print command: the print dialog's choice becomes one job per sheet.

#include "MainForm.h"

void TKalvoForm::ConnectPrintCommand()
{
}
