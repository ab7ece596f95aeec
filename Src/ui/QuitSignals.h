#pragma once
// SIGTERM and SIGHUP (a logout, a shutdown, a closed terminal) end the program the
// way File > Exit does. The handler only writes a byte to a pipe; a notifier on
// the main thread reads it and calls the quit function once the event loop runs,
// where the closing question and the saves are safe.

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

private:
    void Received();

    std::function<void()> FQuit;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FOldTerm {};
    struct sigaction FOldHup {};
};
