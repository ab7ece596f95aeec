// What an edit in the stage grid makes the patient do, and the grid's questions
// to the window.

#include "MainForm.h"

void TKalvoForm::ConnectStageGrid()
{
}
