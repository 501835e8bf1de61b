#pragma once

#include <string_view>

#include <corvalux/base/mutex.h>

#include "ipc/message/route_map.h"

namespace Corvalux {

/// The server's routes, which may change while messages arrive. Any thread may call. Handlers are run, and destroyed,
/// without the router's lock.
class Router {
public:
    Common::Error SetRoute(std::string_view route, const Imp::RouteHandler& handler);
    void Clear();

    /// Runs the message's handler, or completes with UnknownRoute. It takes its arguments over.
    void Dispatch(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done) const;

    /// Dispatches a message of the server's own, which has no peer to answer. What its handler throws is only logged.
    void Announce(std::string_view route, const Common::Guid& session) const;

private:
    Common::Error FindRoute(std::string_view route, Imp::RouteHandler& handler) const;

    mutable Common::Mutex mutex_;
    Imp::RouteMap routes_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
