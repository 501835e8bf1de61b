/*
 * Tells from one leading byte which kind of token a client shows, and hands the rest of the pipe's
 * data to the matching reader. The constructor registers this object as the handler before the
 * derived part exists, which is why listening is a separate step.
 */
#include "ipc/sso/pipe_listener_base.h"

#include <corvalux/core/catalog/errors.h>

#include "ipc/sso/token_records.h"

namespace Corvalux {

using Connectivity::TokenKind;

// Declaration order makes pipeName_ ready before listener_ is built from it; the parameter has
// been moved from by then.
PipeListenerBase::PipeListenerBase(std::string pipeName, bool localTokens)
    : pipeName_(std::move(pipeName)),
      localTokens_(localTokens),
      listener_(Network::CreatePipeListener(pipeName_, this)) {}

PipeListenerBase::~PipeListenerBase() = default;

void PipeListenerBase::Begin() {
    try {
        listener_->BeginListen();
    } catch (const Common::Error& cause) {
        throw Errors::PipeListenFailed(Common::Here(), pipeName_).WithCause(cause);
    }
}

void PipeListenerBase::End() {
    listener_->StopListen();
}

void PipeListenerBase::OnError(const Common::Error& /*error*/) {}

Security::Token PipeListenerBase::ReceiveToken(Network::Pipe& pipe) const {
    TokenKind kind = TokenKind::None;
    if (pipe.Read(&kind, sizeof kind) == 0) {
        throw Errors::ReceiveTokenFailed(Common::Here());
    }
    switch (kind) {
    case TokenKind::None:
        return {};
    case TokenKind::Native:
        return Connectivity::ReceiveNativeToken(pipe, localTokens_);
    case TokenKind::External:
        return Connectivity::ReceiveExternalToken(pipe);
    }
    // The client chose the byte, so a value such as 7 matches no case and ends here.
    throw Errors::UnknownTokenType(Common::Here(), static_cast<std::uint32_t>(kind));
}

}  // namespace Corvalux
