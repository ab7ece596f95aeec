// Export and import of patients, folder import and finding patients.

#include "MainForm.h"

void TKalvoForm::ConnectImportExportCommands()
{
}
