#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe from the handler to the main thread; -1 while no TQuitSignals lives.
int gPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    // Only what is safe in a signal handler: one write, errno kept for the code it interrupted.
    const int saved = errno;
    const char byte = 1;
    if (gPipe[1] >= 0)
        (void)::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> quit) : FQuit(std::move(quit))
{
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Received(); });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &FOldTerm);
    ::sigaction(SIGHUP, &action, &FOldHup);
}

TQuitSignals::~TQuitSignals()
{
    if (!FNotifier)
        return;
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    ::sigaction(SIGHUP, &FOldHup, nullptr);
    FNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TQuitSignals::Received()
{
    // Signals that came together are one request.
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof(bytes)) > 0) {
    }
    if (FQuit)
        FQuit();
}
