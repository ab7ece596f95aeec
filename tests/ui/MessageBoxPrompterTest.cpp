// The program's message boxes show what files and names hold as it stands: a
// lock file's host line with markup appears letter for letter, never as a
// heading, an image or a link.
#include "MessageBoxPrompter.h"

#include <QAbstractButton>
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
    // The picture beside the text and the buttons' icons, by their cache keys.
    qint64 Picture = 0;
    QList<qint64> ButtonIcons;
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
        if (const auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            shown.Picture = picture->pixmap().cacheKey();
        for (const QAbstractButton* button : box->buttons())
            shown.ButtonIcons << button->icon().cacheKey();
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

// A day of questions draws one picture and one set of button icons, not new ones for
// every box, which Qt's pixmap cache would keep copies of under ever new keys.
TEST(MessageBoxPrompter, EveryBoxOfAKindShowsTheSameIcons)
{
    TMessageBoxPrompter prompter;
    const TShownBox first = WhileShown([&] { prompter.Ask("Replace?", PBYesNo); });
    const TShownBox second = WhileShown([&] { prompter.Ask("Replace again?", PBYesNo); });
    ASSERT_TRUE(first.Seen && second.Seen);
    EXPECT_NE(first.Picture, 0);
    EXPECT_EQ(first.Picture, second.Picture);
    EXPECT_EQ(first.ButtonIcons, second.ButtonIcons);
    const TShownBox warning = WhileShown([&] { prompter.ShowMessage(MKWarning, "Careful"); });
    const TShownBox again = WhileShown([&] { prompter.ShowMessage(MKWarning, "Careful again"); });
    EXPECT_NE(warning.Picture, 0);
    EXPECT_NE(warning.Picture, first.Picture);
    EXPECT_EQ(warning.Picture, again.Picture);
}
