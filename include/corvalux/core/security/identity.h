#pragma once

#include <cstdint>

#include <corvalux/base/error.h>
#include <corvalux/core/security/token.h>

// Where tokens come from, and who the calling thread is.
// When the security core fails, each function throws the Common::Error of MakeSecurityError.

namespace Security {

/// A token for a user whom the caller has authenticated; nothing is checked here.
Token CreatePosixToken(const Common::ErrorLocation& location, PosixIds ids, TokenMode mode = TokenMode::Delegable);

/// A token from the type and the bytes of an ExternalView. They may come from a peer: the core checks their seal.
Token CreateExternalToken(const Common::ErrorLocation& location, std::uint8_t type, const std::uint8_t* bytes,
                          std::uint32_t length, TokenMode mode = TokenMode::Delegable);

/// The token that the calling thread acts as; empty when it acts as the process.
Token GetImpersonationToken(const Common::ErrorLocation& location);

/// The token of the process itself.
Token GetProcessToken(const Common::ErrorLocation& location);

/// The impersonation token when there is one, else the process token.
Token GetCurrentToken(const Common::ErrorLocation& location);

/// Makes the calling thread act as `token`, as Security_Impersonate describes. Prefer a ScopedContext.
void Impersonate(const Token& token);

/// Makes the calling thread act as the process again.
void ResetImpersonation();

/// Whether two tokens stand for the same user with the same group. An empty token stands for nobody at all.
bool IsSameIdentity(const Token& first, const Token& second);

/// Why the calling thread's last call of the security core failed: the core's own error, or else
/// "An invalid operation result is returned from security core." at `location`.
Common::Error MakeSecurityError(const Common::ErrorLocation& location);

}  // namespace Security
