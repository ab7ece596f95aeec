// A working day in a loop: the resident memory of the program after each cycle of
// edit / the five views / print to PDF / Save As / New / Open, and after each of a
// run of Open dialogs shown and cancelled. Prints the growth per cycle after the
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
#include <QPushButton>
#include <QTimer>

#include <cstdio>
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

// Answers every dialog the commands show: the print dialog prints the tracing to
// PDF, a file dialog takes the file named (or is cancelled when none is).
class TDialogAnswers {
public:
    QString File;
    TDialogAnswers()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
        FTimer.start();
    }

private:
    void Answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* print = qobject_cast<TKalvoPrintDialog*>(modal)) {
            if (!print->isVisible())
                return;
            print->CBPrinter->setCurrentText(TKalvoPrintDialog::PdfEntry());
            print->CBTracing->setChecked(true);
            print->CBVariable->setChecked(false);
            print->Button1->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (!files->isVisible())
                return;
            if (File.isEmpty()) {
                files->reject();
                return;
            }
            ChooseFiles(*files, {File});
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        }
    }
    QTimer FTimer;
};

// What the program's own event loop does between two commands: pending events,
// and the objects whose deletion was put off until then.
void Idle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Report(const char* what, const std::vector<long>& rss, int warmUp)
{
    const int n = int(rss.size());
    if (n <= warmUp + 1) {
        std::printf("%s: too few cycles\n", what);
        return;
    }
    const double perCycle = double(rss.back() - rss[size_t(warmUp)]) / double(n - 1 - warmUp);
    std::printf("%s: RSS %ld KB after the first, %ld KB after %d, %ld KB after %d: %.2f KB a cycle after the first %d\n",
                what, rss.front(), rss[size_t(warmUp)], warmUp + 1, rss.back(), n, perCycle, warmUp + 1);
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
    std::vector<long> rss;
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
        form->FileSaveAsActionAccept(copy);
        form->RunCommand(form->Action(QStringLiteral("FileNewAction")));
        answers.File = demo;
        form->RunCommand(form->Action(QStringLiteral("FileOpenAction")));
        Idle();
        rss.push_back(ResidentKB());
        prompter.ClearRecords();
    }
    Report("cycles", rss, warmUp);
    rss.clear();
    answers.File.clear();
    for (int i = 0; i < dialogs; ++i) {
        form->RunCommand(form->Action(QStringLiteral("FileOpenAction")));
        Idle();
        rss.push_back(ResidentKB());
    }
    Report("Open dialogs", rss, warmUp);
    form->Modified = false;
    form->close();
    return 0;
}
