#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/handshake.h>

// The two records of the handshake as compact JSON objects. Their keys are the names of the fields, and every value but
// that of IdentityDisabled is a string.
namespace Corvalux::Imp {

/// The groups that `Caps` names; empty unless the reply is ready.
std::string SerializeHandshakeReply(const Core::IpcHandshakeReply& reply);
/// Resets `reply`, and then reads and checks each group that the text's "Caps" names.
Common::Error DeserializeHandshakeReply(std::string_view text, Core::IpcHandshakeReply& reply);

/// The empty text stands for no information, in both directions.
std::string SerializeClientSessionInfo(const std::optional<Core::Sessions::ClientSessionInfo>& info);
/// No member is required.
Common::Error DeserializeClientSessionInfo(std::string_view text,
                                           std::optional<Core::Sessions::ClientSessionInfo>& info);

}  // namespace Corvalux::Imp
