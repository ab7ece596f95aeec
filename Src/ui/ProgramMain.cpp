#include "ProgramMain.h"

#include "AnalysisRegistry.h"
#include "MainForm.h"
#include "MessageBoxPrompter.h"
#include "ViewClasses.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>

const char* const kUsageLine =
    "Usage: kalvo5 [-DIDENTIFIER=... -DFIRSTNAME=... -DLASTNAME=... -DBIRTHDATE=... -DCPR=... -DSEX=Male|Female "
    "-DKEYWORDS=... -DUSER=...] document.k4xd  (a patient document is expected as the last parameter)";

int ProgramMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kalvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Kalvo5"));
    RegisterAnalysisClasses();
    RegisterViewClasses();
    // Unattended runs (scripts, checks of an installation) must never wait for a
    // click: their messages go to standard error and questions get the cautious answer.
    TMessageBoxPrompter prompter;
    TPrompterScope scope(qEnvironmentVariableIsSet("KALVO_UNATTENDED") ? nullptr : &prompter);

    TKalvoForm form(QCoreApplication::arguments());
    if (form.StartFailed())
        return 1;
    if (form.NoDocument()) {
        std::fprintf(stderr, "%s\n", kUsageLine);
        return 2;
    }
    // Without a window manager (a bare X server) maximizing does nothing: take the screen first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.setGeometry(screen->availableGeometry());
    form.showMaximized();
    return app.exec();
}
