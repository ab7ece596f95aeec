#include "Prompter.h"

#include <QTextStream>
#include <cstdio>

namespace {

// Used while no prompter is installed: a command-line tool or a test that did not
// install one must neither block nor pretend that the user agreed to anything.
class TStderrPrompter : public IPrompter {
public:
    void ShowMessage(EMessageKind kind, const QString& text, const QStringList& details,
                     const QString& caption) override
    {
        QTextStream err(stderr);
        err << (caption.isEmpty() ? MessageKindCaption(kind) : caption) << ": " << text << '\n';
        for (const QString& line : details)
            err << "  " << line << '\n';
    }
    EPromptButton Ask(const QString& text, TPromptButtons buttons, const QString& caption) override
    {
        const EPromptButton answer = CautiousAnswer(buttons);
        QTextStream(stderr) << (caption.isEmpty() ? QStringLiteral("Question") : caption) << ": " << text
                            << " (answered " << PromptButtonName(answer) << " without a user)\n";
        return answer;
    }
};

TStderrPrompter gFallback;
IPrompter* gInstalled = nullptr;

} // namespace

IPrompter& Prompter()
{
    return gInstalled ? *gInstalled : gFallback;
}

IPrompter* SetPrompter(IPrompter* prompter)
{
    IPrompter* previous = gInstalled;
    gInstalled = prompter;
    return previous;
}

EPromptButton CautiousAnswer(TPromptButtons buttons)
{
    for (EPromptButton b : {PBCancel, PBNo, PBNoToAll, PBOk})
        if (buttons & b)
            return b;
    for (EPromptButton b : {PBYes, PBYesToAll})
        if (buttons & b)
            return b;
    return PBOk;
}

QString PromptButtonName(EPromptButton button)
{
    switch (button) {
    case PBOk:
        return QStringLiteral("OK");
    case PBYes:
        return QStringLiteral("Yes");
    case PBNo:
        return QStringLiteral("No");
    case PBCancel:
        return QStringLiteral("Cancel");
    case PBYesToAll:
        return QStringLiteral("Yes to All");
    case PBNoToAll:
        return QStringLiteral("No to All");
    }
    return QString::number(unsigned(button));
}

QString MessageKindCaption(EMessageKind kind)
{
    switch (kind) {
    case MKWarning:
        return QStringLiteral("Warning");
    case MKError:
        return QStringLiteral("Error");
    case MKInformation:
        break;
    }
    return QStringLiteral("Information");
}

void ShowInformation(const QString& text)
{
    Prompter().ShowMessage(MKInformation, text);
}

void ShowWarning(const QString& text)
{
    Prompter().ShowMessage(MKWarning, text);
}

void ShowError(const QString& text, const QStringList& details)
{
    Prompter().ShowMessage(MKError, text, details);
}

EPromptButton AskYesNoCancel(const QString& text)
{
    return Prompter().Ask(text, PBYesNoCancel);
}

EPromptButton AskYesNo(const QString& text)
{
    return Prompter().Ask(text, PBYesNo);
}

void TAnsweringPrompter::ShowMessage(EMessageKind kind, const QString& text, const QStringList& details,
                                     const QString& caption)
{
    Messages.push_back({kind, text, details, caption});
}

EPromptButton TAnsweringPrompter::Ask(const QString& text, TPromptButtons buttons, const QString&)
{
    EPromptButton answer = CautiousAnswer(buttons);
    if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
    } else if (DefaultAnswer && (buttons & DefaultAnswer)) {
        answer = EPromptButton(DefaultAnswer);
    }
    Questions.push_back({text, buttons, answer});
    return answer;
}
