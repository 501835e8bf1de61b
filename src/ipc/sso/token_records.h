#pragma once

#include <cstdint>

#include <corvalux/core/security/token.h>

#include "core/network/pipe.h"

/// How a token crosses a local pipe. Every function throws the Common::Error of the pipe or of the security core.
namespace Connectivity {

/// The byte with which a sender announces the record that follows.
enum class TokenKind : std::uint8_t { None = 0, Native = 1, External = 2 };

/// The token's type byte, then its external form as one record. The receiver's security core checks the seal.
void SendExternalToken(Network::Pipe& pipe, const Security::Token& token);
Security::Token ReceiveExternalToken(Network::Pipe& pipe);

/// The token's user and group as credentials, which the kernel lets a thread claim only when they are its own or it is
/// privileged. With `local`, the token that is made of them cannot leave the receiving process.
void SendNativeToken(Network::Pipe& pipe, const Security::Token& token);
Security::Token ReceiveNativeToken(Network::Pipe& pipe, bool local);

}  // namespace Connectivity
