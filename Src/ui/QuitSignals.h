#pragma once
// SIGTERM and SIGHUP (a logout, a shutdown, a closed terminal) end the program the
// way File > Exit does. The handler only writes a byte to a pipe; a notifier on
// the main thread reads it and calls the quit function once the event loop runs,
// where the closing question and the saves are safe. A signal the program was
// started with ignored (nohup ignores SIGHUP) stays ignored.

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

class TQuitSignals {
public:
    // Routes both signals to quit until destroyed, which puts the previous
    // handlers back. One at a time: a second one while the first lives routes nothing.
    explicit TQuitSignals(std::function<void()> quit);
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

    // Whether the signals reach quit.
    bool Installed() const { return FNotifier != nullptr; }
    // Whether the signal reaches quit (false for one that was ignored from the start).
    bool Routes(int signal) const;
    // The program ends: from now on both signals are ignored, and stay so after the
    // destruction, so that a second request cannot cut the ending short.
    void Finish();

private:
    void Received();

    std::function<void()> FQuit;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldTerm {};
    struct sigaction FOldHup {};
    bool FRoutesTerm = false;
    bool FRoutesHup = false;
    bool FFinished = false;
};
