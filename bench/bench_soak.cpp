// A working day in a loop: the resident memory of the program after each cycle of
// edit / the five views / print to PDF / Save As / New / Open, every dialog shown,
// painted and answered as the window's user does, and after each of a run of Open
// dialogs shown, painted and cancelled. Prints the growth per cycle after the
// first ones (where caches fill), which should level off near zero.
// Run under xvfb-run: bench_soak [cycles] [dialogs] [warm-up cycles]

#include "BenchWindow.h"
#include "ui/FileDialogChoice.h"
#include "KalvoPrintDialog.h"
#include "Maindata.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

// The resident set in kilobytes, as the system counts it now.
long ResidentKB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Answers every dialog the commands show as a user does: once it is shown and
// painted (the file dialogs have listed their folder and drawn its icons), the
// print dialog prints the tracing to PDF, a file dialog takes the file named (or
// is cancelled when none is).
class TDialogAnswers : public QObject {
public:
    QString File;
    int Answered = 0;
    TDialogAnswers()
    {
        qApp->installEventFilter(this);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
        FTimer.start();
    }
    ~TDialogAnswers() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && FDialog)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == FDialog)
                ++FPaints;
        return false;
    }

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal != FDialog) {
            FDialog = modal;
            FPaints = 0;
            FTicks = 0;
            return;
        }
        // A few frames after the first paint, as long as a glance at the dialog takes.
        if (FPaints == 0 || ++FTicks < 4)
            return;
        FDialog = nullptr;
        ++Answered;
        if (auto* print = qobject_cast<TKalvoPrintDialog*>(modal)) {
            print->CBPrinter->setCurrentText(TKalvoPrintDialog::PdfEntry());
            print->CBTracing->setChecked(true);
            print->CBVariable->setChecked(false);
            print->Button1->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (File.isEmpty()) {
                files->reject();
                return;
            }
            ChooseFiles(*files, {File});
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        }
    }
    QTimer FTimer;
    QPointer<QWidget> FDialog;
    int FPaints = 0;
    int FTicks = 0;
};

// What the program's own event loop does between two commands: pending events,
// and the objects whose deletion was put off until then.
void Idle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// tcmalloc's, when the program allocates through it.
extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value) __attribute__((weak));

// The heap in use in kilobytes: what the program holds, whatever the allocator keeps of what it freed.
long HeapInUseKB()
{
    size_t bytes = 0;
    if (MallocExtension_GetNumericProperty) {
        if (!MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &bytes))
            return 0;
        return long(bytes / 1024);
    }
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    bytes = info.uordblks + info.hblkhd;
#endif
    return long(bytes / 1024);
}

struct TSample {
    long Resident = 0;
    long Heap = 0;
};

TSample Sample()
{
    return {ResidentKB(), HeapInUseKB()};
}

// The growth per step after the warm-up: the slope of the least-squares line through
// the samples, which a single sample that caught a cache full or a collection just
// run sways far less than the difference of the first and the last would.
double Slope(const std::vector<TSample>& samples, int from, long TSample::*field)
{
    const int n = int(samples.size()) - from;
    double meanX = 0, meanY = 0;
    for (int i = 0; i < n; ++i) {
        meanX += i;
        meanY += double(samples[size_t(from + i)].*field);
    }
    meanX /= n;
    meanY /= n;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (i - meanX) * (double(samples[size_t(from + i)].*field) - meanY);
        sxx += (i - meanX) * (i - meanX);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

void Report(const char* what, const std::vector<TSample>& samples, int warmUp)
{
    const int n = int(samples.size());
    if (n <= warmUp + 2) {
        std::printf("%s: too few cycles\n", what);
        return;
    }
    const TSample& first = samples.front();
    const TSample& warm = samples[size_t(warmUp)];
    const TSample& last = samples.back();
    std::printf("%s: RSS %ld KB after the first, %ld KB after %d, %ld KB after %d: %.2f KB a cycle after the first %d\n",
                what, first.Resident, warm.Resident, warmUp + 1, last.Resident, n,
                Slope(samples, warmUp, &TSample::Resident), warmUp + 1);
    std::printf("%s: heap in use %ld KB after the first, %ld KB after %d, %ld KB after %d: %.2f KB a cycle after the "
                "first %d\n",
                what, first.Heap, warm.Heap, warmUp + 1, last.Heap, n, Slope(samples, warmUp, &TSample::Heap), warmUp + 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterAnalysisClasses();
    RegisterViewClasses();
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const int dialogs = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int warmUp = argc > 3 ? std::atoi(argv[3]) : 20;
    TAnsweringPrompter prompter;
    const TPrompterScope scope(&prompter);
    const QTemporaryDir work;
    const QString demo = work.filePath("Demo.k4xd");
    const QString copy = work.filePath("Copy.k4xd");
    QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
    QFile::setPermissions(demo, QFile::permissions(demo) | QFileDevice::WriteOwner);
    auto form = ShowBenchWindow(demo);
    if (form->StartFailed()) {
        std::fprintf(stderr, "%s\n", qPrintable(form->StartError()));
        return 1;
    }
    TDialogAnswers answers;
    std::vector<TSample> rss;
    for (int i = 0; i < cycles; ++i) {
        form->Patient()->Maindata()->ChildNode("Keywords")->SetText(QStringLiteral("cycle %1").arg(i));
        form->SetModified();
        for (const char* view :
             {"ViewLateralAction", "ViewFrontalAction", "ViewUpperArchAction", "ViewLowerArchAction",
              "ViewArticulatorAction", "ViewLateralAction"}) {
            form->RunCommand(form->Action(QLatin1String(view)));
            QCoreApplication::processEvents();
        }
        answers.File = work.filePath("Printed.pdf");
        form->RunCommand(form->Action(QStringLiteral("FilePrintAction")));
        // Save As through its dialog; from the second cycle on, the copy is there and replacing it is agreed to.
        answers.File = copy;
        if (QFile::exists(copy))
            prompter.QueueAnswer(PBYes);
        form->RunCommand(form->Action(QStringLiteral("FileSaveAsAction")));
        if (form->PatientFilename() != copy || form->Modified) {
            std::fprintf(stderr, "cycle %d: Save As did not save to %s\n", i, qPrintable(copy));
            return 1;
        }
        form->RunCommand(form->Action(QStringLiteral("FileNewAction")));
        answers.File = demo;
        form->RunCommand(form->Action(QStringLiteral("FileOpenAction")));
        if (form->PatientFilename() != demo) {
            std::fprintf(stderr, "cycle %d: Open did not open %s\n", i, qPrintable(demo));
            return 1;
        }
        Idle();
        rss.push_back(Sample());
        prompter.ClearRecords();
    }
    Report("cycles", rss, warmUp);
    rss.clear();
    answers.File.clear();
    for (int i = 0; i < dialogs; ++i) {
        form->RunCommand(form->Action(QStringLiteral("FileOpenAction")));
        Idle();
        rss.push_back(Sample());
    }
    Report("Open dialogs", rss, warmUp);
    std::printf("dialogs answered after they were painted: %d\n", answers.Answered);
    form->Modified = false;
    form->close();
    return 0;
}
