#pragma once

#include <sys/socket.h>

#include <cstdint>

#include <corvalux/base/bytes.h>

#include "core/network/pipe.h"

/// Records and credentials on a pipe. Every function throws a Common::Error on failure.
namespace Network {

/// The longest record that is received.
inline constexpr std::uint32_t kMaxPipeRecordSize = 1024 * 1024;

/// A record is a 32-bit length in host byte order and that many bytes. An empty one can be received, but not sent.
void SendOverNamedPipe(Pipe& pipe, Common::ByteView record);
void ReceiveOverNamedPipe(Pipe& pipe, Common::Bytes& record);

/// The kernel lets only a privileged sender claim identifiers other than its own, so the receiver can trust them.
void SendOverNamedPipe(Pipe& pipe, const ucred& credentials);
void ReceiveOverNamedPipe(Pipe& pipe, ucred& credentials);

}  // namespace Network
