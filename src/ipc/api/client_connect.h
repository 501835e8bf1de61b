#pragma once

#include <memory>

#include <corvalux/ipc/rpc/access_point.h>

#include "ipc/api/library_state.h"
#include "ipc/client/logon.h"

namespace Corvalux {

/// Opens a connection, runs the handshake and hands out the access point. It blocks, and may throw.
/// `info` may be null. A failure leaves `out` as it was, and no connection behind.
Common::Error ClientConnect(const LibraryState::ClientHalf& client, PeerType peerType, const Logon& logon,
                            const Core::Sessions::ClientSessionInfo* info, std::unique_ptr<Binding::AccessPoint>& out);

}  // namespace Corvalux
