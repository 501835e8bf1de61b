#pragma once

#include <memory>

#include <corvalux/base/guid.h>

#include "ipc/rpc/access_point.h"
#include "ipc/rpc/job_notifier.h"

namespace Corvalux {

/// The library's JobManagement::Job. It is only a handle: what a call needs is shared with the call's callbacks, so
/// the job may be destroyed at any time, even by its own handler.
class AccessPoint::Job final : public JobManagement::Job {
public:
    Job(std::unique_ptr<Binding::Request> request, const Common::Guid& sessionId,
        std::shared_ptr<Imp::ProactiveMessenger> messenger);
    ~Job() override;

    /// Makes the call and returns. `done` may be empty. It gets the result after the handler and on its thread, or,
    /// when there is no handler, on the thread that learns of the end.
    void Run(JobManagement::JobHandler* handler, Imp::DoneFn done);

    Common::Error Run(JobManagement::JobHandler* handler) override;
    Common::Error Start(JobManagement::JobHandler* handler) override;
    Common::Error Cancel() override;
    Common::Error Abort() override { return Cancel(); }
    Common::Guid GetId() const override;
    void Detach() override;

private:
    struct State;
    class Call;

    /// Makes the call; `ended` is given, once, what reads the replies and gives the result.
    void Begin(JobManagement::JobHandler* handler, std::function<void(JobNotifier::Reading)> ended);

    const std::shared_ptr<State> state_;
};

}  // namespace Corvalux
