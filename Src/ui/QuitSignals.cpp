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

namespace {

// Routes signal to the pipe unless it was ignored before; old is what it was.
bool Route(int signal, struct sigaction& old)
{
    if (::sigaction(signal, nullptr, &old) != 0)
        return false;
    // Started under nohup (or told so by its parent), the program keeps ignoring it.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
        return false;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void Ignore(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> quit) : FQuit(std::move(quit))
{
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Received(); });
    FRoutesTerm = Route(SIGTERM, FOldTerm);
    FRoutesHup = Route(SIGHUP, FOldHup);
}

TQuitSignals::~TQuitSignals()
{
    if (!FNotifier)
        return;
    if (!FFinished) {
        if (FRoutesTerm)
            ::sigaction(SIGTERM, &FOldTerm, nullptr);
        if (FRoutesHup)
            ::sigaction(SIGHUP, &FOldHup, nullptr);
    }
    FNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

bool TQuitSignals::Routes(int signal) const
{
    if (!FNotifier || FFinished)
        return false;
    return signal == SIGTERM ? FRoutesTerm : signal == SIGHUP ? FRoutesHup : false;
}

void TQuitSignals::Finish()
{
    if (!FNotifier || FFinished)
        return;
    // Straight from the pipe's handler to ignoring: there is no moment with the default, which would end the program.
    if (FRoutesTerm)
        Ignore(SIGTERM);
    if (FRoutesHup)
        Ignore(SIGHUP);
    FFinished = true;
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
