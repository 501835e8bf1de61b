/*
 * Maps routes to handlers under a mutex and runs the handlers outside it. Dispatch and Announce
 * share one path, which takes the handler out first and then calls it.
 */
#include "ipc/server/router.h"

#include <utility>

#include "base/catch_error.h"
#include "ipc/message/record.h"
#include "ipc/transport/reports.h"

namespace Corvalux {

Common::Error Router::SetRoute(std::string_view route, const Imp::RouteHandler& handler) {
    // Declared before the lock, so it is destroyed after the unlock, and a replaced handler's
    // destructor does not run under the mutex.
    Imp::RouteHandler removed;
    const Common::MutexLock lock(mutex_);
    return routes_.SetRoute(route, handler, &removed);
}

void Router::Clear() {
    Imp::RouteMap removed;
    const Common::MutexLock lock(mutex_);
    std::swap(removed, routes_);
}

void Router::Dispatch(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done) const {
    // The call uses this local handler, so one already found may still run after SetRoute or Clear
    // has returned.
    Imp::RouteHandler handler;
    if (Common::Error error = FindRoute(Imp::RouteOf(message), handler)) {
        done(std::move(error));
        return;
    }
    handler(std::move(message), std::move(send), std::move(done));
}

void Router::Announce(std::string_view route, const Common::Guid& session) const {
    // Nobody awaits an answer: `send` is empty and the result is ignored, even for an unknown
    // route. Only what a handler throws is traced.
    const Common::Error thrown = Common::CatchError(
        Common::Here(), [&] { Dispatch(Imp::NewMessage(route, session), {}, [](const Common::Error&) {}); });
    Libevent::TraceFailure(thrown);
}

Common::Error Router::FindRoute(std::string_view route, Imp::RouteHandler& handler) const {
    const Common::MutexLock lock(mutex_);
    return routes_.FindRoute(route, handler);
}

}  // namespace Corvalux
