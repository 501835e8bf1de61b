#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <corvalux/base/error.h>

#include "core/network/pipe.h"

namespace Network {

/// Serves a listener's clients on its accept thread, one after the other.
class PipeHandler {
public:
    virtual ~PipeHandler() = default;

    /// A client has introduced itself. The connection is closed when this returns, unless the pipe was moved out.
    /// Until then, transfers on the pipe fail once the client's time is up or the listener is being stopped.
    virtual void ConnectionEstablished(std::unique_ptr<Pipe>& pipe) = 0;

    /// Serving a client threw `error`. The listener goes on.
    virtual void OnError(const Common::Error& error) = 0;
};

/// Accepts connections to a named pipe on a thread of its own. Destroying it stops it.
class PipeListener {
public:
    virtual ~PipeListener() = default;

    /// Replaces whatever is at the pipe's path with a socket that the owner and the group may connect to; it appears
    /// there with that mode, never before. Does nothing if already listening. Throws a Common::Error.
    virtual void BeginListen() = 0;

    /// Interrupts the connection being served and waits for the accept thread. Not to be called by the handler.
    virtual void StopListen() = 0;
};

/// How long one client may keep the others waiting.
inline constexpr std::chrono::milliseconds kPipeClientTimeLimit{5000};

/// A name that does not start with '/' lies under /var/run. The handler must outlive the listening.
std::unique_ptr<PipeListener> CreatePipeListener(const std::string& name, PipeHandler* handler,
                                                 std::chrono::milliseconds clientTimeLimit = kPipeClientTimeLimit);

}  // namespace Network
