#pragma once

#include <atomic>
#include <memory>

#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/rpc/job.h>

namespace Corvalux {

/// Tells a job's handler how a run ended. Any thread may call.
class JobNotifier : public std::enable_shared_from_this<JobNotifier> {
public:
    /// Null detaches. It waits for a handler that is being told on another thread.
    void SetHandler(JobManagement::JobHandler* handler);

    /// Tells the handler and then `done`, which may be empty, on a new thread. With no handler to tell, or no thread
    /// to be had, it does so on this one.
    void Report(const Common::Error& result, const Imp::DoneFn& done);

private:
    class Threads;

    void Notify(const Common::Error& result, const Imp::DoneFn& done);

    /// Held while the handler is told. Report runs on loop threads, which must not wait for a handler, and so reads
    /// both fields without it.
    Common::Mutex mutex_;
    std::atomic<JobManagement::JobHandler*> handler_ = nullptr;
    /// Shared by all jobs that have had a handler. It is set once, before the first handler is.
    std::shared_ptr<Threads> threads_;
};

}  // namespace Corvalux
