#pragma once

#include <map>

#include <corvalux/base/date_time.h>
#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>
#include <corvalux/core/security/token.h>

namespace Corvalux {

/// The single sign-on tickets that have been issued and not yet presented. A ticket is good once, for five minutes.
/// For another hour it is known to have expired; then it is forgotten. Any thread may call.
class TicketTable {
public:
    Common::Guid Issue(const Security::Token& token, const Common::DateTime& now);

    /// Fails with TicketNotFound or TicketExpired. Either way the ticket is gone afterwards.
    Common::Error Redeem(const Common::Guid& ticket, const Common::DateTime& now, Security::Token& token);

private:
    struct PendingToken {
        Security::Token token;
        Common::DateTime expiry;
    };

    void Sweep(const Common::DateTime& now) REQUIRES(mutex_);

    Common::Mutex mutex_;
    std::map<Common::Guid, PendingToken> pending_ GUARDED_BY(mutex_);
    Common::DateTime lastSweep_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
