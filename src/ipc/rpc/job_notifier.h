#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/rpc/job.h>

namespace Corvalux {

/// Tells a job's handler how a run ended. Any thread may call.
class JobNotifier : public std::enable_shared_from_this<JobNotifier> {
public:
    /// Null detaches. It waits for every handler that is being told on another thread, unless it is called from a
    /// thread that is telling one itself: that handler may run, start, detach or destroy its own job.
    void SetHandler(JobManagement::JobHandler* handler);

    /// Reads what a run has received into its request, and gives the run's result.
    using Reading = std::function<Common::Error()>;

    /// Runs `reading`, then tells the handler and then `done`, which may be empty, on a new thread. With no handler to
    /// tell, or no thread to be had, it does so on this one.
    void Report(Reading reading, const Imp::DoneFn& done);

private:
    class Threads;

    void Notify(const Reading& reading, const Imp::DoneFn& done);
    /// The handler to tell, if there is one, and then this thread counts as telling it.
    JobManagement::JobHandler* BeginTelling();
    void EndTelling();

    /// Never held while a handler runs: a handler may call back into its job. Report runs on loop threads, which must
    /// not wait for a handler, and so reads the two atomic fields without it.
    Common::Mutex mutex_;
    std::atomic<JobManagement::JobHandler*> handler_ = nullptr;
    /// The threads that are telling the handler now. There is rarely more than one: a handler that runs its job
    /// again and waits for it.
    std::vector<pthread_t> tellers_ GUARDED_BY(mutex_);
    /// Set, each once, when the last of `tellers_` is done. They live on the stacks of the threads that wait.
    std::vector<Common::Event*> waiters_ GUARDED_BY(mutex_);
    /// Shared by all jobs that have had a handler. It is set once, before the first handler is.
    std::shared_ptr<Threads> threads_;
};

}  // namespace Corvalux
