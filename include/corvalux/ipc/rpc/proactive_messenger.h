#pragma once

#include <functional>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/route_handler.h>

namespace Corvalux::Imp {

/// A client's connection, as far as messages go. Any thread may call both functions, for as long as it likes: once
/// the connection or the library is gone they only report that.
struct ProactiveMessenger {
    /// Sends a message. The completion gets the result of the server's handler, on a loop thread, or at once on the
    /// calling thread when nothing can be sent.
    SendFn send;

    /// Sets the handler for the server's messages on a route. An empty handler removes the route.
    std::function<Common::Error(const std::string& route, const RouteHandler& handler)> setRoute;
};

}  // namespace Corvalux::Imp
