#include "ParallelJobs.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The threads of every run, kept for the whole program. A thread's end runs
// the destructors of its thread-local caches, which may hold bindings of the
// documents the jobs made; a thread that ended at some moment after its run
// would drop them while the caller already uses those documents, so the
// threads never end (no expiry), and between runs they wait without touching
// anything.
QThreadPool& JobPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// The pool hands a job to a waiting thread through Qt's own locks, which
// ThreadSanitizer does not see into; what the caller made before start() is
// said to be there for the job.
#if defined(__SANITIZE_THREAD__)
char gHandOver;
void HandOver() { __tsan_release(&gHandOver); }
void TakeOver() { __tsan_acquire(&gHandOver); }
#else
void HandOver() {}
void TakeOver() {}
#endif

} // namespace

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
    QThreadPool& pool = JobPool();
    pool.setMaxThreadCount(std::max(pool.maxThreadCount(), threads));
    HandOver();
    for (int w = 0; w < threads; ++w)
        pool.start([&, w] {
            TakeOver();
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
    return !stopped;
}
