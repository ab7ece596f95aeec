/*
 * Runs a batch job on a worker thread behind a dialog that lists its lines, shows its progress and
 * stays open until the run is over. ThreadRunning ties the parts together: StartRun sets it,
 * EndRun clears it, and both ways of closing ask it. A run goes through BeginRun, StartRun and
 * EndRun in that order; BeginRun must come first because StartRun already lists the skipped
 * entries. EndRun is not called here, so the ended callback has to lead to it, or the dialog stays
 * locked.
 */
#include "BatchDialog.h"

#include "BatchThread.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

TBatchDialog::TBatchDialog(const QString& startCaption, QWidget* parent)
    : QDialog(parent), PauseMs(TBatchThread::DefaultPauseMs), FStartCaption(startCaption)
{
    ListBox = new QListWidget(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    ButtonStart = new QPushButton(startCaption, this);
    ButtonStart->setDefault(true);
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
}

void TBatchDialog::AddRunControls(QBoxLayout* layout)
{
    layout->addWidget(ListBox, 1);
    layout->addWidget(ProgressBar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ButtonStart);
    row->addWidget(ButtonClose);
    layout->addLayout(row);
}

void TBatchDialog::ButtonCloseClick()
{
    close();
}

void TBatchDialog::reject()
{
    // Escape closes like the Close button: never while a run is under way.
    if (FormCloseQuery())
        QDialog::reject();
}

// Escape reaches reject() without a close event, so the window's own close button needs this
// second check.
void TBatchDialog::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TBatchDialog::BeginRun()
{
    ListBox->clear();
}

void TBatchDialog::StartRun(TBatchThread* thread, int files, const std::function<void()>& ended)
{
    // The pause and the skipped entries are handled before start(), while no worker uses the
    // thread object yet.
    thread->PauseMs = PauseMs;
    for (const TSkippedEntry& e : thread->Skipped)
        ListBox->addItem(SkippedLine(e));
    // With the list as context object the lambda runs on the list's thread, the only one that may
    // touch widgets.
    connect(thread, &TBatchThread::Listed, ListBox, [this](const QString& line) {
        ListBox->addItem(line);
        ListBox->scrollToBottom();
    });
    connect(thread, &TBatchThread::Progress, ProgressBar, &QProgressBar::setValue);
    // Emitted on the worker thread; the dialog's end runs on the main thread.
    connect(thread, &QThread::finished, this, ended, Qt::QueuedConnection);
    // An empty range would make the bar a busy indicator.
    ProgressBar->setRange(0, std::max(files, 1));
    ProgressBar->setValue(0);
    ThreadRunning = true;
    ButtonStart->setText(QStringLiteral("Stop"));
    ButtonClose->setEnabled(false);
    thread->start();
}

bool TBatchDialog::StopRun(TBatchThread* thread)
{
    if (!ThreadRunning)
        return false;
    // This only raises a flag that the worker has to look at, so ThreadRunning stays true until
    // EndRun.
    if (thread)
        thread->requestInterruption();
    // A second click has nothing to add; EndRun enables the button again.
    ButtonStart->setEnabled(false);
    return true;
}

void TBatchDialog::EndRun()
{
    ProgressBar->setValue(ProgressBar->maximum());
    ThreadRunning = false;
    ButtonStart->setText(FStartCaption);
    ButtonStart->setEnabled(true);
    ButtonClose->setEnabled(true);
}
