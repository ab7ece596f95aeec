#pragma once
// The one-line status panel at the bottom of the main window: one text at a
// time of one of five kinds; hints and help texts fall back to the last message
// after 10 seconds.

#include <QColor>
#include <QFontMetrics>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

enum EStatusType { STError, STWarning, STMessage, STHint, STHelp };

// What is current in the session, for the colour of a help text's band.
enum EStatusDataSet { SDNone, SDStage, SDSimulation };

// A panel that paints through its OnPaint event after its own painting.
class TPaintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPaintPanel(QWidget* parent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor Color;
    std::function<void(TPaintPanel* sender, class QPainter& painter)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
};

class TStatusLine : public QObject {
    Q_OBJECT
public:
    // panel: the panel that shows the text (may be null in tests).
    explicit TStatusLine(TPaintPanel* panel, QObject* parent = nullptr);

    // The shown text: the hint when not empty, else the help text when not empty,
    // else the message; it becomes the panel's caption.
    void UpdateStatusBar();
    void SetStatusHint(const QString& text);
    void SetStatusHelp(const QString& text);
    void SetStatusMessage(const QString& text);
    void SetStatusError(const QString& text);
    void SetStatusWarning(const QString& text);
    // The expiry of a hint or help text: back to the last message and its kind.
    void TimerHintTimer();

    // The text the panel shows (its caption).
    QString ShownText() const;
    // The band colour of the shown text.
    QColor BandColor() const;
    // What the panel draws: "-> ->  " + text + "  <- <-", empty for an empty text.
    QString DecoratedText() const;
    // The line the panel draws at its width: the decorated text, or, when that is wider,
    // the text cut after its last whole word that leaves room for "…" and the arrows;
    // empty without a panel or text.
    QString PaintedText() const;
    // Whether the panel shows the whole text; when it does not, the panel's tool tip
    // holds the whole text and a click on the panel shows it in a box.
    bool ShowsWholeText() const { return PaintedText() == DecoratedText(); }

    EStatusType StatusType = STMessage;
    EStatusType OldStatusType = STMessage;
    QString FMessage, FHint, FHelp;
    QTimer TimerHint;
    // Asked for the band colour of a help text; SDNone when unassigned.
    std::function<EStatusDataSet()> CurrentDataSet;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetMessageOfKind(EStatusType kind, const QString& text);
    // A hint or help text on top of the message, until the timer expires.
    void SetPassingText(EStatusType kind, const QString& text);
    void Paint(TPaintPanel* sender, class QPainter& painter);
    TPaintPanel* FPanel;
    EStatusType FMessageType = STMessage;
};

// The decorated line of text that fits the width in the font: the whole "-> ->  " +
// text + "  <- <-" when it fits, else the text cut after a whole word with "…" before
// the closing arrows (cut inside a word only when not even the first word fits).
QString FitStatusText(const QFontMetrics& metrics, const QString& text, int width);

// The resize hint: "Main window size (<w>px,<h>px) ratio: <w/h to 3 decimals>", the
// ratio written with the locale's decimal separator; without the ratio for height 0.
QString MainWindowSizeHint(int width, int height);
