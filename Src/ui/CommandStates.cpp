// Which commands are enabled, shown and checked in each state of the session.

#include "MainForm.h"

void TKalvoForm::ResetActionStates()
{
}

void TKalvoForm::SetStageActionStates()
{
}

void TKalvoForm::SetSimulationActionStates()
{
}

void TKalvoForm::SetDigitizingActionStates()
{
}

void TKalvoForm::EnableOverlayActions(bool on)
{
    (void)on;
}

void TKalvoForm::EnableStageActions(bool on)
{
    (void)on;
}
