#pragma once
// What the dialogs of the two batch jobs share: the list of the files handled,
// the progress bar, the start button that reads "Stop" while a run is under
// way, the Close button, and the refusal to close until the run has ended.

#include <QDialog>
#include <functional>

class QBoxLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class TBatchThread;

class TBatchDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog with its list, progress bar and the buttons startCaption and "Close".
    TBatchDialog(const QString& startCaption, QWidget* parent = nullptr);

    // Whether the dialog may close: only while no run is under way.
    bool FormCloseQuery() const { return !ThreadRunning; }
    void ButtonCloseClick();

    QListWidget* ListBox = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonClose = nullptr;
    bool ThreadRunning = false;
    // The pause between files (tests shorten it).
    int PauseMs;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Adds the list, the progress bar and the button row below what layout holds.
    void AddRunControls(QBoxLayout* layout);
    // Empties the list for a new run.
    void BeginRun();
    // The thread's lines go to the list, its positions to the progress bar (of
    // files files), its end to ended; then it starts and the buttons show the run.
    void StartRun(TBatchThread* thread, int files, const std::function<void()>& ended);
    // While running: asks the run to stop after the file in hand. False when idle.
    bool StopRun(TBatchThread* thread);
    // The progress bar at its end and the buttons back for the next run.
    void EndRun();

private:
    QString FStartCaption;
};
