#include "ProgramMain.h"

#include "AnalysisRegistry.h"
#include "MainForm.h"
#include "MessageBoxPrompter.h"
#include "QuitSignals.h"
#include "ViewClasses.h"

#include <QApplication>
#include <QScreen>
#include <QSessionManager>
#include <cstdio>
#include <memory>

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
    const bool attended = !qEnvironmentVariableIsSet("KALVO_UNATTENDED");
    TPrompterScope scope(attended ? &prompter : nullptr);

    auto form = std::make_unique<TKalvoForm>(QCoreApplication::arguments());
    if (form->StartFailed())
        return 1;
    if (form->NoDocument()) {
        std::fprintf(stderr, "%s\n", kUsageLine);
        return 2;
    }
    // Without a window manager (a bare X server) maximizing does nothing: take the screen first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->setGeometry(screen->availableGeometry());
    form->showMaximized();
    // A logout, a shutdown or a closed terminal closes the window as File > Exit does.
    TKalvoForm* const window = form.get();
    TQuitSignals quitSignals([window, attended] { window->QuitRequested(attended); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window, [window, attended](QSessionManager& manager) {
        // The question only when the session lets the program ask; else the recovery copy.
        const bool ask = attended && manager.allowsInteraction();
        if (!window->QuitRequested(ask) && ask)
            manager.cancel();
        if (ask)
            manager.release();
    }, Qt::DirectConnection);
#endif
    const int code = app.exec();
    // The program ends: a further signal is absorbed rather than ending it before the
    // window has gone with its log's closing line and the patient's lock.
    quitSignals.Finish();
    form.reset();
    return code;
}
