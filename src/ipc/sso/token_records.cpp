/*
 * Carries two forms of token across a pipe, with each receiver reading in the order in which its
 * sender writes. An external token is a type byte and a record of variable length, a native one a
 * single fixed structure. The kind byte that tells them apart is left to the callers.
 */
#include "ipc/sso/token_records.h"

#include <unistd.h>

#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/views.h>

#include "core/network/pipe_records.h"

namespace Connectivity {

void SendExternalToken(Network::Pipe& pipe, const Security::Token& token) {
    const Security::ExternalView view = Security::GetExternalView(token);
    const std::uint8_t type = Security::ExternalView::Type(token);
    pipe.Write(&type, sizeof type);  // A broken pipe shows in the record.
    Network::SendOverNamedPipe(pipe, Common::ByteView(view.bytes, view.length));
}

Security::Token ReceiveExternalToken(Network::Pipe& pipe) {
    std::uint8_t type = 0;
    pipe.Read(&type, sizeof type);  // A broken pipe shows in the record.
    Common::Bytes form;
    Network::ReceiveOverNamedPipe(pipe, form);
    // An empty form is passed as null, since data() of an empty vector need not be.
    return Security::CreateExternalToken(Common::Here(), type, form.empty() ? nullptr : form.data(),
                                         static_cast<std::uint32_t>(form.size()));
}

void SendNativeToken(Network::Pipe& pipe, const Security::Token& token) {
    const Security::PosixView view = Security::GetPosixView(token);
    // The process id only completes the structure; the receiver builds its token from user and
    // group.
    Network::SendOverNamedPipe(pipe, ucred{getpid(), view.uid, view.gid});
}

Security::Token ReceiveNativeToken(Network::Pipe& pipe, bool local) {
    ucred peer = {};
    Network::ReceiveOverNamedPipe(pipe, peer);
    return Security::CreatePosixToken(Common::Here(), {peer.uid, peer.gid},
                                      local ? Security::TokenMode::Local : Security::TokenMode::Delegable);
}

}  // namespace Connectivity
