#include "UiFixture.h"

#include "MainForm.h"
#include "Regimen.h"
#include "StatusLine.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

TEST(StatusLine, KindsAndExpiry)
{
    TPaintPanel panel;
    TStatusLine s(&panel);
    // a message, then a hint: the hint shows; at its expiry the message shows again
    s.SetStatusMessage("File: \"a\" loaded");
    s.SetStatusHint("hint");
    EXPECT_EQ(panel.Caption(), "hint");
    EXPECT_EQ(s.StatusType, STHint);
    EXPECT_TRUE(s.TimerHint.isActive());
    EXPECT_EQ(s.TimerHint.interval(), 10000);
    QMetaObject::invokeMethod(&s.TimerHint, "timeout");
    EXPECT_EQ(panel.Caption(), "File: \"a\" loaded");
    EXPECT_EQ(s.StatusType, STMessage);
    EXPECT_FALSE(s.TimerHint.isActive());

    // a hint, then a message within the 10 seconds: the message shows at once and stays
    s.SetStatusHint("hint");
    s.SetStatusWarning("careful");
    EXPECT_EQ(panel.Caption(), "careful");
    EXPECT_EQ(s.StatusType, STWarning);
    EXPECT_FALSE(s.TimerHint.isActive());

    // two hints on an error: at the expiry the error shows again as an error
    s.SetStatusError("broken");
    s.SetStatusHelp("help");
    s.SetStatusHint("hint");
    EXPECT_EQ(s.FHelp, "");
    QMetaObject::invokeMethod(&s.TimerHint, "timeout");
    EXPECT_EQ(panel.Caption(), "broken");
    EXPECT_EQ(s.StatusType, STError);
}

TEST(StatusLine, BandColours)
{
    TStatusLine s(nullptr);
    EStatusDataSet current = SDNone;
    s.CurrentDataSet = [&] { return current; };
    const QColor grey(128, 128, 128);
    EXPECT_EQ(s.BandColor(), grey); // empty text
    EXPECT_EQ(s.DecoratedText(), "");
    s.SetStatusMessage("m");
    EXPECT_EQ(s.BandColor(), grey);
    EXPECT_EQ(s.DecoratedText(), "-> ->  m  <- <-");
    s.SetStatusHelp("help");
    const std::vector<std::pair<EStatusDataSet, QColor>> cases{
        {SDSimulation, QColor(128, 0, 128)}, {SDStage, QColor(0, 128, 0)}, {SDNone, QColor(0, 0, 0)}};
    for (const auto& [ds, colour] : cases) {
        current = ds;
        EXPECT_EQ(s.BandColor(), colour) << int(ds);
    }
    // the expired help leaves the message on the grey band
    s.TimerHintTimer();
    current = SDStage;
    EXPECT_EQ(s.BandColor(), grey);
}

TEST(StatusLine, PaintsTheBandAndTopLine)
{
    TPaintPanel panel;
    panel.resize(300, 19);
    TStatusLine s(&panel);
    s.CurrentDataSet = [] { return SDStage; };
    s.SetStatusHelp("help");
    QImage img(panel.size(), QImage::Format_RGB32);
    panel.render(&img);
    EXPECT_EQ(QColor(img.pixel(150, 0)), QColor(102, 102, 102));
    EXPECT_EQ(QColor(img.pixel(299, 17)), QColor(0, 128, 0));
}

TEST(StatusLine, SizeHint)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(MainWindowSizeHint(800, 600), "Main window size (800px,600px) ratio: 1.333");
    EXPECT_EQ(MainWindowSizeHint(800, 0), "Main window size (800px,0px)");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MainWindowSizeHint(1000, 500), "Main window size (1000px,500px) ratio: 2");
    EXPECT_EQ(MainWindowSizeHint(800, 600), "Main window size (800px,600px) ratio: 1,333");
    QLocale::setDefault(before);
}

TEST(MainWindowLayout, RightPanelAndDefaultZoom)
{
    const std::vector<std::pair<int, int>> widths{{1920, 500}, {1024, 267}, {1280, 333}};
    for (const auto& [screen, panel] : widths)
        EXPECT_EQ(RightPanelWidth(screen), panel) << screen;
    EXPECT_DOUBLE_EQ(DefaultZoomRatio(1, 1200), 1.0);
    EXPECT_NEAR(DefaultZoomRatio(1, 1080), 1.111, 0.0005);
}

namespace {

// Whether the painted line is the text cut after a whole word, with "…" before the closing arrows.
bool CutAfterAWord(const QString& painted, const QString& text)
{
    const QString open = "-> ->  ", close = QString::fromUtf8("\u2026  <- <-");
    if (!painted.startsWith(open) || !painted.endsWith(close))
        return false;
    const QString head = painted.mid(open.size(), painted.size() - open.size() - close.size());
    return !head.isEmpty() && text.startsWith(head) && !text[head.size() - 1].isSpace() &&
           (text[head.size()].isSpace() || QString("-,;:(").contains(text[head.size()]));
}

} // namespace

TEST(StatusLine, ALineTooLongIsCutAfterAWordAndReadWholeInItsTipAndABox)
{
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);
    TPaintPanel panel;
    panel.resize(260, 19);
    panel.show();
    TStatusLine s(&panel);
    s.SetStatusMessage("short");
    EXPECT_TRUE(s.ShowsWholeText());
    EXPECT_EQ(s.PaintedText(), "-> ->  short  <- <-");
    EXPECT_EQ(panel.toolTip(), "");

    const QString text = "Shift-move the grid's anterior point onto the incisive papilla, then click the posterior end";
    s.SetStatusWarning(text);
    EXPECT_FALSE(s.ShowsWholeText());
    EXPECT_TRUE(CutAfterAWord(s.PaintedText(), text)) << s.PaintedText().toStdString();
    EXPECT_LE(QFontMetrics([&] {
                  QFont f = panel.font();
                  f.setBold(true);
                  return f;
              }())
                  .horizontalAdvance(s.PaintedText()),
              panel.width() - 8);
    EXPECT_EQ(panel.toolTip(), text);
    // A click shows the whole text in a box of the message's kind.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&panel, &press);
    QApplication::sendEvent(&panel, &release);
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, text);
    EXPECT_EQ(prompter.Messages[0].Kind, MKWarning);

    // A wider panel shows it whole again; a click then shows no box.
    panel.resize(2000, 19);
    QApplication::processEvents();
    EXPECT_TRUE(s.ShowsWholeText());
    EXPECT_EQ(panel.toolTip(), "");
    prompter.ClearRecords();
    QApplication::sendEvent(&panel, &press);
    QApplication::sendEvent(&panel, &release);
    EXPECT_TRUE(prompter.Messages.empty());

    // One word wider than the panel is cut inside it, as nothing else fits.
    panel.resize(200, 19);
    s.SetStatusMessage(QString(80, 'W'));
    EXPECT_FALSE(s.ShowsWholeText());
    EXPECT_TRUE(s.PaintedText().startsWith("-> ->  WW"));
}

using StatusLineInTheWindow = UiFixture;

// Every status text the walk shows for the shipped regimens (each landmark of each
// group, as a plain step, a superimposition, a tooth or grid pair) is read whole at a
// width of 1280 and of 640 (1280 at scale 2): it fits, or it is cut after a whole word
// and the panel's tip holds the whole text.
TEST_F(StatusLineInTheWindow, EveryWalkTextOfTheShippedRegimensIsReadWhole)
{
    auto form = OpenShown(demo);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TPatientSelector& ps = *form->PS;
    const TXMLRegimens& regimens = *form->Definitions.Regimens;
    QStringList texts;
    for (int i = 0; i < regimens.GetSize(); ++i)
        for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator", "photo.Lateral",
                 "photo.Frontal"}) {
            const IXMLPointSequencePtr seq = regimens.GetRegimenWithIndex(i)->GetPointSequence(view);
            for (IXMLPointSequenceGroupPtr g = seq ? seq->GetFirstGroup() : nullptr; g; g = seq->GetNextGroup(g))
                for (IXMLPointSequencePointPtr p = g->GetFirst(); p; p = g->GetNext(p))
                    for (int variant = 0; variant < 3; ++variant) {
                        ps.Group = g;
                        ps.Point = p;
                        ps.PointT1 = p;
                        ps.PointT2 = g->GetNext(p) ? g->GetNext(p) : p;
                        ps.IsOverlay = variant == 1;
                        ps.IsTooth = variant == 2 && g->NodeName() == "Tooth";
                        ps.IsGridReference = variant == 2 && g->NodeName() == "GridReference";
                        texts << ps.PointInfoString();
                    }
        }
    ps.Group.reset();
    ps.Point.reset();
    ps.PointT1.reset();
    ps.PointT2.reset();
    ps.IsOverlay = ps.IsTooth = ps.IsGridReference = false;
    texts.removeDuplicates();
    ASSERT_GT(texts.size(), 200);
    // At 1280 the window's own line; at 640 a line of the same font (the window itself
    // is wider than that at scale 1).
    const auto check = [&](TStatusLine& line, TPaintPanel& panel, int width) {
        ASSERT_EQ(panel.width(), width);
        int whole = 0;
        for (const QString& text : texts) {
            line.SetStatusMessage(text);
            if (line.ShowsWholeText()) {
                ++whole;
                EXPECT_EQ(panel.toolTip(), "");
                continue;
            }
            EXPECT_TRUE(CutAfterAWord(line.PaintedText(), text)) << width << ": " << line.PaintedText().toStdString();
            EXPECT_EQ(panel.toolTip(), text);
        }
        std::cout << "width " << width << ": " << whole << " of " << texts.size() << " texts whole" << std::endl;
    };
    form->resize(1280, 900);
    QApplication::processEvents();
    check(*form->Status, *form->StatusBar, 1280);
    TPaintPanel narrow;
    narrow.setFont(form->StatusBar->font());
    narrow.resize(640, 19);
    TStatusLine line(&narrow);
    check(line, narrow, 640);
}
