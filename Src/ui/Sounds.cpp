// The window's sounds: short WAVE resources played without waiting.

#include "MainForm.h"

void TKalvoForm::InitializeSounds()
{
}

void TKalvoForm::PlaySound(const QString& name)
{
    (void)name;
}

void TKalvoForm::PlayDigitizerSound()
{
}
