#include "MessageBoxPrompter.h"

#include "DialogIcons.h"

#include <QApplication>
#include <QMessageBox>

namespace {

struct TButtonPair {
    EPromptButton Ours;
    QMessageBox::StandardButton Theirs;
};

constexpr TButtonPair kButtons[] = {
    {PBOk, QMessageBox::Ok},           {PBYes, QMessageBox::Yes},
    {PBNo, QMessageBox::No},           {PBNoToAll, QMessageBox::NoToAll},
    {PBYesToAll, QMessageBox::YesToAll}, {PBCancel, QMessageBox::Cancel},
};

QMessageBox::Icon IconOf(EMessageKind kind)
{
    switch (kind) {
    case MKWarning:
        return QMessageBox::Warning;
    case MKError:
        return QMessageBox::Critical;
    case MKInformation:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void TMessageBoxPrompter::ShowMessage(EMessageKind kind, const QString& text, const QStringList& details,
                                      const QString& caption)
{
    QMessageBox box(IconOf(kind), caption.isEmpty() ? MessageKindCaption(kind) : caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Texts carry names and lines from files, which must never render as markup.
    box.setTextFormat(Qt::PlainText);
    // Every box of a kind shows the one picture of it, and every button the one icon of its kind.
    box.setIconPixmap(SharedMessageIcon(IconOf(kind)));
    UseSharedButtonIcons(box);
    if (!details.isEmpty())
        box.setDetailedText(details.join(QLatin1Char('\n')));
    box.exec();
}

EPromptButton TMessageBoxPrompter::Ask(const QString& text, TPromptButtons buttons, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption.isEmpty() ? QStringLiteral("Confirm") : caption, text,
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(SharedMessageIcon(QMessageBox::Question));
    UseSharedButtonIcons(box);
    for (const TButtonPair& b : kButtons)
        if (buttons & b.Ours)
            box.addButton(b.Theirs);
    const EPromptButton cautious = CautiousAnswer(buttons);
    for (const TButtonPair& b : kButtons)
        if (b.Ours == cautious)
            box.setEscapeButton(b.Theirs);
    const auto chosen = QMessageBox::StandardButton(box.exec());
    for (const TButtonPair& b : kButtons)
        if (b.Theirs == chosen && (buttons & b.Ours))
            return b.Ours;
    return cautious;
}
