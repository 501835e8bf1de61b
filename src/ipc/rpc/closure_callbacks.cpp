/*
 * Carries a call's cancellation and its session's end to the host's objects. A cancel handler is
 * held weakly, so a registration does not keep it alive; a subscription has a plain pointer, which
 * its mutex guards and which the first notification or Unsubscribe clears.
 */
#include "ipc/rpc/closure_callbacks.h"

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"

namespace Corvalux::Detail {
namespace {

class SubscriptionHolder final : public Core::SessionNotifyHolder {
public:
    explicit SubscriptionHolder(std::shared_ptr<SessionHandlerOnClosed> subscription)
        : subscription_(std::move(subscription)) {}
    ~SubscriptionHolder() override { subscription_->Unsubscribe(); }

private:
    const std::shared_ptr<SessionHandlerOnClosed> subscription_;
};

}  // namespace

void OperationalHandlerOnClosed::OnCancel() const {
    if (const auto handler = handler_.lock()) {
        const Common::Error reason = Errors::ActivityCanceled(Common::Here());
        Common::CatchError(Common::Here(), [&] { return handler->OnCancel(reason); });
    }
}

void OperationalHandlerOnClosed::OnClosed() {
    const auto handler = handler_.lock();
    // The exchange lets one of several concurrent callers through.
    if (handler && !closed_.exchange(true)) {
        Common::CatchError(Common::Here(), [&] { return handler->OnSessionClosed(); });
    }
}

std::shared_ptr<Core::SessionNotifyHolder> SessionHandlerOnClosed::MakeHolder(
    std::shared_ptr<SessionHandlerOnClosed> subscription) {
    return std::make_shared<SubscriptionHolder>(std::move(subscription));
}

void SessionHandlerOnClosed::OnClosed() {
    // Held during Notify, so that Unsubscribe cannot return, and the subscriber destroy its
    // target, in the middle of the call. The pointer is cleared first, so a later OnClosed finds
    // null.
    const Common::MutexLock lock(mutex_);
    if (Core::SessionNotifyTarget* const target = std::exchange(target_, nullptr)) {
        Common::CatchError(Common::Here(), [&] { target->Notify(nullptr); });
    }
}

void SessionHandlerOnClosed::Unsubscribe() {
    const Common::MutexLock lock(mutex_);
    target_ = nullptr;
}

}  // namespace Corvalux::Detail
