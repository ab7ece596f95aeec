#pragma once
// The program's prompter: every message and question as a modal QMessageBox
// over the active window.

#include "Prompter.h"

class TMessageBoxPrompter : public IPrompter {
public:
    void ShowMessage(EMessageKind kind, const QString& text, const QStringList& details = {},
                     const QString& caption = {}) override;
    EPromptButton Ask(const QString& text, TPromptButtons buttons, const QString& caption = {}) override;
};
