#include "ParallelJobs.h"

#include <QThread>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

// What the workers of a run share. The pool hands a job to a waiting thread
// through Qt's own locks, which ThreadSanitizer does not see into, so a worker
// takes gRunLock before it reads anything the caller made: the caller holds it
// from before it makes the run until it waits.
std::mutex gRunLock;
struct TRun {
    int Count = 0;
    const std::function<void(int, int)>* Job = nullptr;
    std::atomic<int> Next{0};
    std::atomic<bool> Stop{false};
    std::condition_variable Changed;
    int Done = 0, Running = 0;
};

class TWorker : public QRunnable {
public:
    TWorker(TRun& run, int worker) : FRun(run), FWorker(worker) {}
    void run() override
    {
        std::unique_lock<std::mutex> guard(gRunLock);
        TRun& r = FRun;
        const int w = FWorker;
        for (int i; !r.Stop.load(std::memory_order_relaxed) && (i = r.Next.fetch_add(1)) < r.Count;) {
            guard.unlock();
            (*r.Job)(i, w);
            guard.lock();
            ++r.Done;
            r.Changed.notify_one();
        }
        --r.Running;
        r.Changed.notify_one();
    }

private:
    TRun& FRun;
    const int FWorker;
};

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
    std::unique_lock<std::mutex> guard(gRunLock);
    TRun run;
    run.Count = count;
    run.Job = &job;
    run.Running = threads;
    QThreadPool& pool = JobPool();
    pool.setMaxThreadCount(std::max(pool.maxThreadCount(), threads));
    for (int w = 0; w < threads; ++w)
        pool.start(new TWorker(run, w));
    // The calling thread tells the progress while it waits, also when no job
    // ended for a while, so that a window stays responsive.
    bool stopped = false;
    while (run.Running > 0) {
        run.Changed.wait_for(guard, std::chrono::milliseconds(50));
        if (!progress || stopped)
            continue;
        const int told = run.Done;
        guard.unlock();
        stopped = !progress(told);
        guard.lock();
        if (stopped)
            run.Stop.store(true, std::memory_order_relaxed);
    }
    return !stopped;
}
