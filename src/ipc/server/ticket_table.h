#pragma once

#include <cstddef>
#include <cstdint>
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
    /// Tickets that nobody presents must not fill the memory. With this many, all but the newest half are forgotten.
    static constexpr std::size_t kMaxPending = 32 * 1024;

    Common::Guid Issue(const Security::Token& token, const Common::DateTime& now);

    /// Fails with TicketNotFound or TicketExpired. Either way the ticket is gone afterwards.
    Common::Error Redeem(const Common::Guid& ticket, const Common::DateTime& now, Security::Token& token);

private:
    struct PendingToken {
        Security::Token token;
        Common::DateTime expiry;
        std::uint64_t serial = 0;
    };

    void Sweep(const Common::DateTime& now) REQUIRES(mutex_);

    Common::Mutex mutex_;
    std::map<Common::Guid, PendingToken> pending_ GUARDED_BY(mutex_);
    std::uint64_t issued_ GUARDED_BY(mutex_) = 0;
    Common::DateTime lastSweep_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
