#include "StatusLine.h"

#include <QLocale>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kHintMilliseconds = 10000;
const QColor kGrey(128, 128, 128);
const QColor kTopLine(102, 102, 102);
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
    }
}

void TStatusLine::UpdateStatusBar()
{
    if (FPanel)
        FPanel->SetCaption(ShownText());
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
    FHint = kind == STHint ? text : QString();
    FHelp = kind == STHelp ? text : QString();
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
    return text.isEmpty() ? QString() : QStringLiteral("-> ->  ") + text + QStringLiteral("  <- <-");
}

void TStatusLine::Paint(TPaintPanel* sender, QPainter& painter)
{
    const int w = sender->width();
    painter.fillRect(0, 0, w, sender->height(), BandColor());
    painter.setPen(kTopLine);
    painter.drawLine(0, 0, w, 0);
    const QString text = DecoratedText();
    if (text.isEmpty())
        return;
    QFont font = sender->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(4, 1, w - 8, sender->height() - 1), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QString MainWindowSizeHint(int width, int height)
{
    QString hint = QStringLiteral("Main window size (%1px,%2px)").arg(width).arg(height);
    if (height <= 0)
        return hint;
    const double ratio = std::nearbyint(double(width) * 1000.0 / double(height)) / 1000.0;
    return hint + QStringLiteral(" ratio: ") + QLocale().toString(ratio, 'g', QLocale::FloatingPointShortest);
}
