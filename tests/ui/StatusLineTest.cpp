#include "MainForm.h"
#include "StatusLine.h"

#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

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
