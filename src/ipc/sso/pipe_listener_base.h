#pragma once

#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/core/security/token.h>

#include "core/network/pipe_listener.h"

namespace Corvalux {

/// Listens on a local pipe whose clients begin by showing a token.
///
/// Begin and End belong to the owner's thread. Connections are served side by side on the listener's threads, so a
/// derived class guards what they share, and calls End in its destructor, before it loses what those threads use.
class PipeListenerBase : public Network::PipeHandler {
public:
    /// Nothing listens until Begin. With `localTokens`, the tokens made for clients cannot leave this process.
    PipeListenerBase(std::string pipeName, bool localTokens);
    ~PipeListenerBase() override;

    /// Starts listening. Throws the Common::Error PipeListenFailed, with its cause.
    void Begin();

    /// Stops listening and waits for the listener's threads. Does nothing when not listening.
    void End();

    /// A client that breaks the exchange harms only itself, so by default nothing is done about it.
    void OnError(const Common::Error& error) override;

protected:
    /// Reads the client's token; empty when the client says that it has none. Throws a Common::Error.
    Security::Token ReceiveToken(Network::Pipe& pipe) const;

private:
    const std::string pipeName_;
    const bool localTokens_;
    const std::unique_ptr<Network::PipeListener> listener_;
};

}  // namespace Corvalux
