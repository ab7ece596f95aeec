// The program's message boxes show what files and names hold as it stands: a
// lock file's host line with markup appears letter for letter, never as a
// heading, an image or a link.
#include "MessageBoxPrompter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct TShownBox {
    Qt::TextFormat Format = Qt::AutoText;
    QString LabelText;
    Qt::TextFormat LabelFormat = Qt::AutoText;
    bool Seen = false;
};

// Reads the box that the call opens, then closes it with its escape button.
TShownBox WhileShown(const std::function<void()>& open)
{
    TShownBox shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || shown.Seen)
            return;
        shown.Seen = true;
        shown.Format = box->textFormat();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown.LabelText = label->text();
            shown.LabelFormat = label->textFormat();
        }
        box->done(box->escapeButton() ? QMessageBox::Cancel : QMessageBox::Ok);
    });
    poll.start();
    open();
    return shown;
}

} // namespace

TEST(MessageBoxPrompter, TextFromFilesIsShownAsPlainText)
{
    const QString host = QStringLiteral("<h1>Patient deleted</h1><img src=\"x.png\"><a href=\"http://x\">here</a>");
    const QString text =
        QStringLiteral("\"a.k4xd\" is open in another instance of the program (host %1, process 7).").arg(host);
    TMessageBoxPrompter prompter;
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"message", [&] { prompter.ShowMessage(MKWarning, text); }},
        {"question", [&] { prompter.Ask(text, PBYesNo); }},
    };
    for (const auto& [road, open] : roads) {
        const TShownBox shown = WhileShown(open);
        ASSERT_TRUE(shown.Seen) << road;
        EXPECT_EQ(shown.Format, Qt::PlainText) << road;
        EXPECT_EQ(shown.LabelFormat, Qt::PlainText) << road;
        EXPECT_EQ(shown.LabelText, text) << road;
    }
}
