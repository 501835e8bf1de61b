#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>

#include "core/network/address.h"

namespace Corvalux {

/// What a client gets for its token on a server's local pipe.
struct SsoTicket {
    Common::Guid ticket;      ///< To be presented with "/auth/ticket". As secret as a password until then.
    Socket::Address address;  ///< Where to present it.
    Common::Error error;      ///< The other fields mean something only when this is a success.
};

/// The server's side of single sign-on: it remembers which token each ticket stands for.
class SsoTicketIssuer : Common::NonCopyable {
public:
    virtual ~SsoTicketIssuer() = default;

    /// Fills the ticket and the address for `token`, which is never empty. A failure is sent to the client instead.
    /// Runs on the pipe listener's threads, for several clients at once.
    virtual Common::Error IssueTicket(const Security::Token& token, SsoTicket& ticket) = 0;
};

}  // namespace Corvalux
