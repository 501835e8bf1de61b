#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <corvalux/base/error.h>

#include "core/network/pipe.h"

namespace Network {

/// Serves a listener's clients, each on a thread of the listener's own: several may be served at once, and the handler
/// guards what they share.
class PipeHandler {
public:
    virtual ~PipeHandler() = default;

    /// A client has introduced itself. The connection is closed when this returns, unless the pipe was moved out.
    /// Until then, transfers on the pipe fail once the client's time is up or the listener is being stopped.
    virtual void ConnectionEstablished(std::unique_ptr<Pipe>& pipe) = 0;

    /// Serving a client threw `error`, or there was no thread to serve it on. The listener goes on.
    virtual void OnError(const Common::Error& error) = 0;
};

/// Accepts connections to a named pipe on a thread of its own. Destroying it stops it.
class PipeListener {
public:
    virtual ~PipeListener() = default;

    /// Replaces whatever is at the pipe's path with a socket that the owner and the group may connect to; it appears
    /// there with that mode, never before. Does nothing if already listening. Throws a Common::Error.
    virtual void BeginListen() = 0;

    /// Interrupts the connections being served and waits for their threads and the accept thread. Not to be called by
    /// the handler.
    virtual void StopListen() = 0;
};

/// How long one client may take, from its connect to the end of its handler's transfers.
inline constexpr std::chrono::milliseconds kPipeClientTimeLimit{5000};

/// How many clients of one user, as the kernel saw it at connect(), may be served at once. A further one is closed as
/// soon as it is accepted, so that one user can keep out nobody but itself.
inline constexpr std::size_t kPipeClientsPerUser = 8;

/// A name that does not start with '/' lies under /var/run. The handler must outlive the listening.
std::unique_ptr<PipeListener> CreatePipeListener(const std::string& name, PipeHandler* handler,
                                                 std::chrono::milliseconds clientTimeLimit = kPipeClientTimeLimit);

}  // namespace Network
