#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>

namespace JobManagement {

/// Hears how a job ended: OnSuccess or OnFailure, then OnFinished, once for each run.
///
/// They are called on a new thread that does nothing else, so they may block, make further calls, and run or destroy
/// the job. Only when the system has no thread to give are they called on another of the library's threads, which
/// may be a loop thread. What they throw is dropped.
class JobHandler {
public:
    virtual ~JobHandler() = default;

    virtual void OnSuccess() = 0;
    virtual void OnFailure(const Common::Error& error) = 0;
    virtual void OnFinished() = 0;
};

/// One remote call, made by AccessPoint::CreateJob. Any thread may use it. It may outlive its access point, and may
/// be run again once it has ended.
///
/// A run ends exactly once: with the result of the server's routine, with the reason why the call could not be made
/// or the connection was lost, with the cancellation, or with the error that the request threw while it read a reply.
/// The replies are read into the request when the run has ended, before the handler hears of it, on the thread that
/// tells the handler or the one that waits in Run; a run started without a handler reads them on the thread that
/// learns of its end. After the first reply that the request cannot read, the rest are dropped unread. Replies to one
/// run that together pass the limit of one message fail it with Errors::RepliesTooLarge.
class Job {
public:
    /// Detaches the handler. A call that is under way is not cancelled, and its reply still reaches the request.
    virtual ~Job() = default;

    /// Makes the call and waits for its end, and for `handler` to have heard of it. The handler may be null, which is
    /// faster. Never call this on a loop thread, such as from a route handler: it would wait for itself.
    virtual Common::Error Run(JobHandler* handler) = 0;

    /// Makes the call and returns success at once; even a failure to send goes to `handler` alone. The handler is
    /// borrowed until it has heard of the end, or until Detach.
    virtual Common::Error Start(JobHandler* handler) = 0;

    /// Ends the run that has begun at once, with Errors::ActivityCanceled, and asks the server to end its routine; what
    /// the server sends for that run afterwards is ignored, and no reply of it reaches the request. It returns success
    /// and never waits for the server. A Cancel that comes before a run has begun asks the server only, and that run
    /// goes on as usual. Until the server has ended the cancelled routine, a new run of the job, which would bear the
    /// same identifier, ends at once with Errors::ActivityCanceled caused by EALREADY.
    virtual Common::Error Cancel() = 0;

    /// The same as Cancel: a remote call cannot be ended by force.
    virtual Common::Error Abort() = 0;

    /// Identifies the call on the wire.
    virtual Common::Guid GetId() const = 0;

    /// Forgets the handler. It waits for a handler that is being called on another thread, and none is called after.
    /// Called from a handler of this job, which the destructor may be too, it does not wait.
    virtual void Detach() = 0;
};

}  // namespace JobManagement
