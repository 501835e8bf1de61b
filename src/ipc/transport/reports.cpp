#include "ipc/transport/reports.h"

#include <utility>

#include <corvalux/platform/log.h>

#include "base/catch_error.h"

namespace Corvalux::Libevent {

void TraceFailure(const Common::Error& error) {
    if (error) {
        Logging::LogError(Logging::Failure, Logging::kChannel, error);
    }
}

void Reports::Complete(Imp::DoneFn& done, const Common::Error& result) {
    if (done) {
        // The room is made first, so that a failure to find it does not lose the completion.
        Completion& completion = completions_.emplace_back();
        completion.done.swap(done);
        completion.result = result;
    }
}

void Reports::AddEvent(const SocketEventFn& callable, std::uint64_t tag, NodeId node, SockEvt event,
                       const Common::Error& error) {
    events_.push_back({callable, tag, node, event, error});
}

void Reports::Deliver() {
    static constexpr Common::ErrorLocation kHere = Common::Here("Deliver");
    delivering_ = true;
    // By index and taken out first: a completion may add more, which moves the others.
    for (std::size_t next = 0; next < completions_.size(); ++next) {
        Completion completion = std::move(completions_[next]);
        TraceFailure(Common::CatchError(kHere, [&] { completion.done(std::move(completion.result)); }));
    }
    completions_.clear();
    delivering_ = false;

    for (SocketEventRecord& record : events_) {
        TraceFailure(
            Common::CatchError(kHere, [&] { record.callable(record.tag, record.node, record.event, record.error); }));
    }
    events_.clear();
}

}  // namespace Corvalux::Libevent
