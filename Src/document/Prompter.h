#pragma once
// The one way the program talks to the user in a box: every message and every
// question goes through the prompter that is installed. The program installs
// one that shows dialog boxes; tests install one that answers by itself, so
// nothing ever blocks a headless run. Without an installed prompter a message
// goes to standard error and a question gets its most cautious answer.

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

// What kind of box a message is.
enum EMessageKind { MKInformation, MKWarning, MKError };

// The buttons a question offers, combined with |, and the answer given.
enum EPromptButton : unsigned {
    PBOk = 1u << 0,
    PBYes = 1u << 1,
    PBNo = 1u << 2,
    PBCancel = 1u << 3,
    PBYesToAll = 1u << 4,
    PBNoToAll = 1u << 5,
};
using TPromptButtons = unsigned;

inline constexpr TPromptButtons PBYesNo = PBYes | PBNo;
inline constexpr TPromptButtons PBYesNoCancel = PBYes | PBNo | PBCancel;
// The overwrite question: Yes, No, No to all, Yes to all.
inline constexpr TPromptButtons PBOverwrite = PBYes | PBNo | PBNoToAll | PBYesToAll;

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // Shows text as a box of the kind with one OK button and returns when it is closed.
    // details, when not empty, are lines the user can unfold and read (one line each).
    // An empty caption gives the kind's usual caption ("Information", "Warning", "Error").
    virtual void ShowMessage(EMessageKind kind, const QString& text, const QStringList& details = {},
                             const QString& caption = {}) = 0;
    // Asks text with the given buttons; returns the button chosen. Closing the box
    // without a button gives the cautious answer (CautiousAnswer).
    virtual EPromptButton Ask(const QString& text, TPromptButtons buttons, const QString& caption = {}) = 0;
};

// The installed prompter; never null (a fallback that writes to standard error
// and gives cautious answers when nothing was installed).
IPrompter& Prompter();
// Installs a prompter (null restores the fallback) and returns the one it replaces.
// The caller keeps ownership; it must stay alive while installed.
IPrompter* SetPrompter(IPrompter* prompter);

// The answer that changes least among the buttons: Cancel, else No, else
// No to all, else OK, else the first button offered.
EPromptButton CautiousAnswer(TPromptButtons buttons);
// The button's caption as a box shows it ("Yes", "No to All"); the number for a value outside the set.
QString PromptButtonName(EPromptButton button);
// The usual caption of a kind.
QString MessageKindCaption(EMessageKind kind);

// Shortcuts through the installed prompter.
void ShowInformation(const QString& text);
void ShowWarning(const QString& text);
void ShowError(const QString& text, const QStringList& details = {});
// Yes, No and Cancel.
EPromptButton AskYesNoCancel(const QString& text);
// Yes and No.
EPromptButton AskYesNo(const QString& text);

// Installs a prompter for the lifetime of the scope and puts the previous one back.
class TPrompterScope {
public:
    explicit TPrompterScope(IPrompter* prompter) : FPrevious(SetPrompter(prompter)) {}
    ~TPrompterScope() { SetPrompter(FPrevious); }
    TPrompterScope(const TPrompterScope&) = delete;
    TPrompterScope& operator=(const TPrompterScope&) = delete;

private:
    IPrompter* FPrevious;
};

// A prompter that answers by itself: it records every message and question and
// answers questions from a queue of answers, then with DefaultAnswer (or, when
// that is 0 or not offered, the cautious answer). For tests and batch runs.
class TAnsweringPrompter : public IPrompter {
public:
    struct TMessage {
        EMessageKind Kind;
        QString Text;
        QStringList Details;
        QString Caption;
    };
    struct TQuestion {
        QString Text;
        TPromptButtons Buttons;
        EPromptButton Answer;
    };

    void ShowMessage(EMessageKind kind, const QString& text, const QStringList& details = {},
                     const QString& caption = {}) override;
    EPromptButton Ask(const QString& text, TPromptButtons buttons, const QString& caption = {}) override;

    // Queues the answer to the next question.
    void QueueAnswer(EPromptButton answer) { Answers.push_back(answer); }
    // Forgets what was recorded (the queued answers stay).
    void ClearRecords()
    {
        Messages.clear();
        Questions.clear();
    }

    std::deque<EPromptButton> Answers;
    unsigned DefaultAnswer = 0;
    std::vector<TMessage> Messages;
    std::vector<TQuestion> Questions;
};
