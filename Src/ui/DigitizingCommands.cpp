// Digitizing along the regimen, the landmark fixers and length measuring.

#include "MainForm.h"

void TKalvoForm::ConnectDigitizingCommands()
{
}

void TKalvoForm::EndFixerMode()
{
}

bool TKalvoForm::CanStartDigitizing()
{
    return false;
}
