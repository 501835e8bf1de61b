#pragma once

#include <functional>

#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/message/message.h>

#include "ipc/session/external_services.h"

namespace Corvalux {

/// Hears how a handshake has ended: with a failure, or with the reply to send.
using HandshakeDoneFn = std::function<void(const Common::Error& error, const Core::IpcHandshakeReply& reply)>;

/// Decides on a "/sys/connect": checks that the session has logged in and that a JSON Web Token grants the client's
/// tenant, and lets the host prepare the user's profile. `done` runs once; after a profile, on any thread of the host.
void RunHandshake(ExternalServices& services, const Imp::Message& request, HandshakeDoneFn done);

}  // namespace Corvalux
