#include "ParallelJobs.h"

#include "KalvoErrors.h"

#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// What a run's workers share; the caller holds gRunLock from before it makes the
// run until it waits, and a worker reads the run only under it.
std::mutex gRunLock;
struct TRun {
    int Count = 0;
    int Threads = 0;
    const std::function<void(int, int)>* Job = nullptr;
    std::atomic<int> Next{0};
    std::atomic<bool> Stop{false};
    std::condition_variable Changed;
    int Done = 0, Running = 0;
};

// The threads of every run, kept for the whole program. A thread's end runs
// the destructors of its thread-local caches, which may hold bindings of the
// documents the jobs made; a thread that ended at some moment after its run
// would drop them while the caller already uses those documents, so the
// threads never end, and between runs they wait without touching anything.
// Each is started on its own, so that one the system cannot start is known at
// once: a run never waits for a thread that does not exist.
struct TJobThreads {
    pid_t Owner = 0;
    // Threads started in this process; thread k is worker k of every run.
    int Count = 0;
    // The run being made, and how many runs were made.
    TRun* Run = nullptr;
    unsigned long Runs = 0;
    std::condition_variable Wake;
};

// Under gRunLock. A forked child holds none of its parent's threads, and what
// their waiting left in the parent's state is not the child's: it starts afresh.
// Never destroyed, since its threads wait on it until the program ends.
TJobThreads& JobThreads()
{
    static TJobThreads* threads = nullptr;
    if (!threads || threads->Owner != ::getpid()) {
        threads = new TJobThreads();
        threads->Owner = ::getpid();
    }
    return *threads;
}

void Work(TJobThreads* pool, int worker, unsigned long seen)
{
    std::unique_lock<std::mutex> guard(gRunLock);
    for (;;) {
        pool->Wake.wait(guard, [&] { return pool->Run && pool->Runs != seen && worker < pool->Run->Threads; });
        seen = pool->Runs;
        TRun& r = *pool->Run;
        for (int i; !r.Stop.load(std::memory_order_relaxed) && (i = r.Next.fetch_add(1)) < r.Count;) {
            guard.unlock();
            (*r.Job)(i, worker);
            guard.lock();
            ++r.Done;
            r.Changed.notify_one();
        }
        --r.Running;
        r.Changed.notify_one();
    }
}

// Under gRunLock: starts the threads up to threads.
void StartThreads(int threads)
{
    TJobThreads& pool = JobThreads();
    while (pool.Count < threads) {
        try {
            std::thread(Work, &pool, pool.Count, pool.Runs).detach();
        } catch (const std::system_error& e) {
            throw EKalvoError(QStringLiteral("The system cannot start another thread (%1 of %2 are running: %3).")
                                  .arg(pool.Count)
                                  .arg(threads)
                                  .arg(QString::fromLocal8Bit(e.code().message())));
        }
        ++pool.Count;
    }
}

} // namespace

int ParallelJobThreads(int count, int threads)
{
    const int wanted = threads > 0 ? threads : QThread::idealThreadCount();
    return std::max(1, std::min(wanted, count));
}

void StartJobThreads(int threads)
{
    if (threads <= 1)
        return;
    const std::lock_guard<std::mutex> guard(gRunLock);
    StartThreads(threads);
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
    StartThreads(threads);
    TJobThreads& pool = JobThreads();
    TRun run;
    run.Count = count;
    run.Threads = threads;
    run.Job = &job;
    run.Running = threads;
    pool.Run = &run;
    ++pool.Runs;
    pool.Wake.notify_all();
    // The calling thread tells the progress while it waits, also when no job
    // ended for a while, so that a window stays responsive.
    // What the progress throws stops the run too, and is thrown once the workers
    // have let go of it.
    bool stopped = false;
    std::exception_ptr failure;
    while (run.Running > 0) {
        run.Changed.wait_for(guard, std::chrono::milliseconds(50));
        if (!progress || stopped)
            continue;
        const int told = run.Done;
        guard.unlock();
        try {
            stopped = !progress(told);
        } catch (...) {
            failure = std::current_exception();
            stopped = true;
        }
        guard.lock();
        if (stopped)
            run.Stop.store(true, std::memory_order_relaxed);
    }
    pool.Run = nullptr;
    if (failure)
        std::rethrow_exception(failure);
    return !stopped;
}
