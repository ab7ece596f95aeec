#include "ParallelJobs.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

int ParallelJobThreads(int count, int threads)
{
    const int wanted = threads > 0 ? threads : QThread::idealThreadCount();
    return std::max(1, std::min(wanted, count));
}

bool RunParallelJobs(int count, int threads, const std::function<void(int index, int worker)>& job,
                     const std::function<bool(int done)>& progress)
{
    if (count <= 0)
        return true;
    threads = ParallelJobThreads(count, threads);
    if (threads == 1) {
        for (int i = 0; i < count; ++i) {
            job(i, 0);
            if (progress && !progress(i + 1))
                return false;
        }
        return true;
    }

    // Each worker takes the next number until none is left or the run stops.
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int done = 0, running = threads;
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (int w = 0; w < threads; ++w)
        pool.start([&, w] {
            for (int i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
                job(i, w);
                const std::lock_guard<std::mutex> guard(lock);
                ++done;
                changed.notify_one();
            }
            const std::lock_guard<std::mutex> guard(lock);
            --running;
            changed.notify_one();
        });
    // The calling thread tells the progress while it waits, also when no job
    // ended for a while, so that a window stays responsive.
    bool stopped = false;
    std::unique_lock<std::mutex> guard(lock);
    while (running > 0) {
        changed.wait_for(guard, std::chrono::milliseconds(50));
        if (!progress || stopped)
            continue;
        const int told = done;
        guard.unlock();
        stopped = !progress(told);
        guard.lock();
        if (stopped)
            stop.store(true, std::memory_order_relaxed);
    }
    guard.unlock();
    pool.waitForDone();
    return !stopped;
}
