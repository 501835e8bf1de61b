#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include <corvalux/base/mutex.h>
#include <corvalux/ipc/rpc/cancellation.h>

#include "ipc/session/sessional.h"

// What a call registers with its session for the host's objects. Each passes the session's end on once, however often
// it is told, and drops whatever the host's code returns or throws.

namespace Corvalux::Detail {

/// One cancel handler of a call.
class OperationalHandlerOnClosed final : public Sessional::ClosureCallback {
public:
    explicit OperationalHandlerOnClosed(std::weak_ptr<Core::CancelHandler> handler) : handler_(std::move(handler)) {}

    void OnCancel() const;
    void OnClosed() override;

private:
    const std::weak_ptr<Core::CancelHandler> handler_;
    std::atomic<bool> closed_ = false;
};

/// One subscription to the end of a session.
class SessionHandlerOnClosed final : public Sessional::ClosureCallback {
public:
    explicit SessionHandlerOnClosed(Core::SessionNotifyTarget* target) : target_(target) {}

    /// The subscriber's handle, which keeps `subscription` and unsubscribes it when it goes. It is an object of its
    /// own because the session holds the subscription while it notifies, just when the subscriber may be leaving.
    static std::shared_ptr<Core::SessionNotifyHolder> MakeHolder(std::shared_ptr<SessionHandlerOnClosed> subscription);

    void OnClosed() override;
    /// Waits for a notification that is running on another thread.
    void Unsubscribe();

private:
    Common::Mutex mutex_;
    Core::SessionNotifyTarget* target_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux::Detail
