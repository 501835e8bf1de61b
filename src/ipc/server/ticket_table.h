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
///
/// Tickets that nobody presents must not fill the memory, and anyone who may open the sign-on pipe can fetch as many
/// as they like. So each user id has at most kMaxPendingPerUser pending tickets: one more forgets that user's oldest,
/// whether or not it has expired. A user's flood pushes out only that user's own tickets, never another's.
class TicketTable {
public:
    static constexpr std::size_t kMaxPendingPerUser = 1024;

    Common::Guid Issue(const Security::Token& token, const Common::DateTime& now);

    /// Fails with TicketNotFound or TicketExpired. Either way the ticket is gone afterwards.
    Common::Error Redeem(const Common::Guid& ticket, const Common::DateTime& now, Security::Token& token);

private:
    /// A user id, or kNoUser for a token that names none.
    using UserKey = std::uint64_t;
    static constexpr UserKey kNoUser = ~UserKey{0};

    struct PendingToken {
        Security::Token token;
        Common::DateTime expiry;
        UserKey user = kNoUser;
        std::uint64_t serial = 0;
    };
    using Pending = std::map<Common::Guid, PendingToken>;

    static UserKey UserOf(const Security::Token& token);

    void Sweep(const Common::DateTime& now) REQUIRES(mutex_);
    /// Takes the ticket out of its user's list too.
    Pending::node_type Forget(Pending::const_iterator ticket) REQUIRES(mutex_);

    Common::Mutex mutex_;
    Pending pending_ GUARDED_BY(mutex_);
    /// Each user's pending tickets, oldest first.
    std::map<UserKey, std::map<std::uint64_t, Common::Guid>> byUser_ GUARDED_BY(mutex_);
    std::uint64_t issued_ GUARDED_BY(mutex_) = 0;
    Common::DateTime lastSweep_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
