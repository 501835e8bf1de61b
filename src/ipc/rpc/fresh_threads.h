#pragma once

#include <functional>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// Runs each task on a thread that has run nothing before and ends with it, but without most of the usual cost: a few
/// threads are started ahead of their tasks, and a bounded number of stacks is kept for the next ones.
///
/// One further thread, the keeper, starts those spares and joins the threads that have ended. All of them act as the
/// process, whoever asked for them, and sleep when there is nothing to do. Any thread may call.
class FreshThreads : Common::NonCopyable {
public:
    FreshThreads();
    /// Does not wait, so a task may drop the last reference. Tasks run to their end, and then every thread goes.
    ~FreshThreads();

    /// The task must not throw, and is destroyed on its thread. It is not run when the result is a failure: the errno
    /// value when the system has no thread to give, IpcDown after Stop.
    Common::Error Run(std::function<void()> task);

    /// Refuses further tasks and waits until every thread has ended. For one thread to call, and never for a task.
    void Stop();

private:
    class Keeper;

    const std::shared_ptr<Keeper> keeper_;
};

}  // namespace Corvalux
