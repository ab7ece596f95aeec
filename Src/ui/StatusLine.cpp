/*
 * Shows one line of text at a time on a panel. A setter stores the text and its kind,
 * UpdateStatusBar copies the text to show into the panel's caption and tool tip, and a changed
 * caption asks for a repaint, which comes back into Paint through OnPaint. A hint or help text
 * lies over the stored message until the timer runs out or a new message clears it. Whether the
 * line is cut follows from the panel's present width, so a resize goes through UpdateStatusBar as
 * well.
 */
#include "StatusLine.h"

#include "Prompter.h"

#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kHintMilliseconds = 10000;
const QColor kGrey(128, 128, 128);
const QColor kTopLine(102, 102, 102);
// DecoratedText and FitStatusText both put these arrows round the text, and ShowsWholeText
// compares the two results, so both must keep building the line in the same way.
const QString kOpening = QStringLiteral("-> ->  ");
const QString kClosing = QStringLiteral("  <- <-");
const QString kCut = QStringLiteral("\u2026");
// The text's margins in the panel: 4 pixels on the left, as many on the right.
constexpr int kTextMargin = 4;

// PaintedText measures with this font and Paint draws with it. Measured in the plain font, a bold
// line could run past the right margin.
QFont TextFont(const QWidget& panel)
{
    QFont font = panel.font();
    font.setBold(true);
    return font;
}
} // namespace

TPaintPanel::TPaintPanel(QWidget* parent) : QWidget(parent) {}

void TPaintPanel::SetCaption(const QString& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    update();
}

void TPaintPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (Color.isValid())
        painter.fillRect(rect(), Color);
    if (OnPaint)
        OnPaint(this, painter);
}

TStatusLine::TStatusLine(TPaintPanel* panel, QObject* parent) : QObject(parent), FPanel(panel)
{
    TimerHint.setSingleShot(true);
    TimerHint.setInterval(kHintMilliseconds);
    connect(&TimerHint, &QTimer::timeout, this, &TStatusLine::TimerHintTimer);
    if (FPanel) {
        FPanel->setFixedHeight(19);
        FPanel->OnPaint = [this](TPaintPanel* sender, QPainter& painter) { Paint(sender, painter); };
        FPanel->installEventFilter(this);
        // The whole text of a cut line is read by pointing at it, also while a box or
        // another window has the focus.
        FPanel->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
}

void TStatusLine::UpdateStatusBar()
{
    if (!FPanel)
        return;
    FPanel->SetCaption(ShownText());
    // An empty tool tip shows nothing, so the pointer brings up a text just where the line is cut.
    FPanel->setToolTip(ShowsWholeText() ? QString() : ShownText());
}

bool TStatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPanel) {
        if (event->type() == QEvent::Resize) {
            UpdateStatusBar();
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !ShowsWholeText()) {
            // A line too long for the panel is read whole in a box of its kind.
            const EMessageKind kind = StatusType == STError ? MKError : StatusType == STWarning ? MKWarning : MKInformation;
            Prompter().ShowMessage(kind, ShownText());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString TStatusLine::ShownText() const
{
    if (!FHint.isEmpty())
        return FHint;
    if (!FHelp.isEmpty())
        return FHelp;
    return FMessage;
}

void TStatusLine::SetPassingText(EStatusType kind, const QString& text)
{
    OldStatusType = StatusType;
    StatusType = kind;
    // Setting one kind empties the other. ShownText prefers the hint, so a hint left standing
    // would hide a help text set after it.
    FHint = kind == STHint ? text : QString();
    FHelp = kind == STHelp ? text : QString();
    // Starting a running timer begins its time anew, so a second hint gets the full ten seconds.
    TimerHint.start(kHintMilliseconds);
    UpdateStatusBar();
}

void TStatusLine::SetStatusHint(const QString& text)
{
    SetPassingText(STHint, text);
}

void TStatusLine::SetStatusHelp(const QString& text)
{
    SetPassingText(STHelp, text);
}

void TStatusLine::SetMessageOfKind(EStatusType kind, const QString& text)
{
    StatusType = kind;
    // Hints change StatusType but not this field, from which TimerHintTimer brings the message's
    // kind back.
    FMessageType = kind;
    TimerHint.stop();
    FMessage = text;
    FHint.clear();
    FHelp.clear();
    UpdateStatusBar();
}

void TStatusLine::SetStatusMessage(const QString& text)
{
    SetMessageOfKind(STMessage, text);
}

void TStatusLine::SetStatusError(const QString& text)
{
    SetMessageOfKind(STError, text);
}

void TStatusLine::SetStatusWarning(const QString& text)
{
    SetMessageOfKind(STWarning, text);
}

void TStatusLine::TimerHintTimer()
{
    // The message that shows again brings back its own kind, however many hints
    // came on top of it: a message never stands on a help text's band.
    StatusType = FMessageType;
    OldStatusType = FMessageType;
    TimerHint.stop();
    FHint.clear();
    FHelp.clear();
    UpdateStatusBar();
}

QColor TStatusLine::BandColor() const
{
    if (ShownText().isEmpty() || StatusType != STHelp)
        return kGrey;
    switch (CurrentDataSet ? CurrentDataSet() : SDNone) {
    case SDSimulation:
        return QColor(128, 0, 128);
    case SDStage:
        return QColor(0, 128, 0);
    case SDNone:
        break;
    }
    return QColor(0, 0, 0);
}

QString TStatusLine::DecoratedText() const
{
    const QString text = ShownText();
    return text.isEmpty() ? QString() : kOpening + text + kClosing;
}

QString TStatusLine::PaintedText() const
{
    const QString text = ShownText();
    if (!FPanel || text.isEmpty())
        return DecoratedText();
    // Both margins come off the width: a panel of 200 pixels leaves 192 for the line.
    return FitStatusText(QFontMetrics(TextFont(*FPanel)), text, FPanel->width() - 2 * kTextMargin);
}

QString FitStatusText(const QFontMetrics& metrics, const QString& text, int width)
{
    const QString whole = kOpening + text + kClosing;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    const auto cutAt = [&](qsizetype end) {
        QString head = text.left(end);
        // A separator or comma left at the cut says nothing.
        while (!head.isEmpty() && (head.back().isSpace() || QStringLiteral("-,;:(").contains(head.back())))
            head.chop(1);
        return kOpening + head + kCut + kClosing;
    };
    // The word ends, shortest first; the longest cut that fits is taken.
    QList<qsizetype> ends;
    // "one two three" gives 3 and 7. The end of the last word is missing on purpose, as the whole
    // text has been tried above.
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isSpace() && !text[i - 1].isSpace())
            ends.push_back(i);
    // A binary search: the ends below low fit, those from high on do not. With five ends of which
    // three fit, mid 2 fits, mid 4 and then mid 3 do not, and low stops at 3, so ends[2] is taken.
    qsizetype low = 0, high = ends.size();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (metrics.horizontalAdvance(cutAt(ends[mid])) <= width)
            low = mid + 1;
        else
            high = mid;
    }
    if (low > 0)
        return cutAt(ends[low - 1]);
    // Not even one word fits: cut inside it.
    const int room = width - metrics.horizontalAdvance(kOpening + kClosing);
    // On a panel narrower than the arrows the room is negative, hence the lower bound of 0.
    return kOpening + metrics.elidedText(text, Qt::ElideRight, std::max(0, room)) + kClosing;
}

void TStatusLine::Paint(TPaintPanel* sender, QPainter& painter)
{
    const int w = sender->width();
    painter.fillRect(0, 0, w, sender->height(), BandColor());
    painter.setPen(kTopLine);
    painter.drawLine(0, 0, w, 0);
    const QString text = PaintedText();
    if (text.isEmpty())
        return;
    painter.setFont(TextFont(*sender));
    painter.setPen(Qt::white);
    // The rectangle starts one pixel down, below the top line.
    painter.drawText(QRect(kTextMargin, 1, w - 2 * kTextMargin, sender->height() - 1), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
}

QString MainWindowSizeHint(int width, int height)
{
    QString hint = QStringLiteral("Main window size (%1px,%2px)").arg(width).arg(height);
    if (height <= 0)
        return hint;
    // Rounded to three decimals: 1280 by 720 gives 1777.78, then 1778, then 1.778.
    const double ratio = std::nearbyint(double(width) * 1000.0 / double(height)) / 1000.0;
    return hint + QStringLiteral(" ratio: ") + QLocale().toString(ratio, 'g', QLocale::FloatingPointShortest);
}
