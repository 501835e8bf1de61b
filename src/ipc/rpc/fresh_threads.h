#pragma once

#include <functional>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// Runs each task on a thread that has run nothing before and ends with it, but without most of the usual cost: threads
/// are started ahead of their tasks and never by the caller, and a bounded number of stacks is kept for the next ones.
///
/// One further thread, the keeper, starts the first spares and joins the last threads. All of them act as the process,
/// whoever asked for them, and sleep when there is nothing to do. Any thread may call.
class FreshThreads : Common::NonCopyable {
public:
    /// Is called once: on its own thread with success or, when the system has no thread to give, on the keeper's with
    /// the errno value. It must not throw, and is destroyed where it was called.
    using Task = std::function<void(const Common::Error& noThread)>;

    FreshThreads();
    /// Does not wait, so a task may drop the last reference. Tasks run to their end, and then every thread goes.
    ~FreshThreads();

    /// Never waits for other tasks. This one is not called when the result is a failure: the errno value when not even
    /// the keeper can be started, IpcDown after Stop.
    Common::Error Run(Task task);

    /// Refuses further tasks and waits until every thread has ended. For one thread to call, and never for a task.
    void Stop();

private:
    class Keeper;

    const std::shared_ptr<Keeper> keeper_;
};

}  // namespace Corvalux
