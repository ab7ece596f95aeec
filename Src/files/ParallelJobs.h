#pragma once
// Numbered jobs run on a few threads at once, with the calling thread told of
// their progress and able to stop them; what each job makes is kept by the
// caller at the job's number, so the results stand in the order of the
// numbers whatever order the jobs end in.

#include <functional>

// The threads to use for count jobs when threads is 0: one per core, no more
// than there are jobs; else threads, no more than there are jobs (at least 1).
int ParallelJobThreads(int count, int threads);

// Starts, when not yet running, the threads a run on threads threads uses.
// Throws EKalvoError when the system cannot start one; those started stay for
// later runs.
void StartJobThreads(int threads);

// Runs job(index, worker) for every index from 0 to count - 1, on threads
// threads (ParallelJobThreads); worker (0 to threads - 1) names the thread of
// the run, so that a job can use state that only that worker touches. With one
// thread every job runs on the calling thread, in order. progress, when given,
// is called on the calling thread with the number of jobs ended, after each job
// on one thread and now and then (and after each job) on several; when it
// returns false, no job starts any more, the running ones end, and the call
// returns false. True when every job ran. A job must not throw. Throws
// EKalvoError, before any job runs, when its threads cannot be started.
bool RunParallelJobs(int count, int threads, const std::function<void(int index, int worker)>& job,
                     const std::function<bool(int done)>& progress = {});
