#include "ipc/server/ticket_table.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/views.h>

namespace Corvalux {
namespace {

constexpr std::uint64_t kLifetimeMinutes = 5;
constexpr std::int64_t kRememberedMs = 60 * 60 * 1000;
// A sweep visits every ticket, so a flood of requests must not cause one each.
constexpr std::int64_t kSweepIntervalMs = 60 * 1000;

}  // namespace

Common::Guid TicketTable::Issue(const Security::Token& token, const Common::DateTime& now) {
    const Common::Guid ticket = Common::Guid::New();
    PendingToken entry{token, now, UserOf(token)};
    entry.expiry.AddMinutes(kLifetimeMinutes);

    const Common::MutexLock lock(mutex_);
    Sweep(now);
    entry.serial = ++issued_;
    // A ticket that came up twice must not leave its first user with a ticket that is gone.
    if (const auto same = pending_.find(ticket); same != pending_.end()) {
        Forget(same);
    }
    auto& usersTickets = byUser_[entry.user];
    usersTickets.emplace(entry.serial, ticket);
    pending_.emplace(ticket, std::move(entry));
    if (usersTickets.size() > kMaxPendingPerUser) {
        Forget(pending_.find(usersTickets.begin()->second));
    }
    return ticket;
}

Common::Error TicketTable::Redeem(const Common::Guid& ticket, const Common::DateTime& now, Security::Token& token) {
    const Common::MutexLock lock(mutex_);
    Sweep(now);
    const auto found = pending_.find(ticket);
    if (found == pending_.end()) {
        return Errors::TicketNotFound(Common::Here("GetToken"));
    }
    auto entry = Forget(found);
    if (entry.mapped().expiry.Compare(now) < 0) {
        return Errors::TicketExpired(Common::Here("GetToken"));
    }
    token = std::move(entry.mapped().token);
    return Common::Success;
}

TicketTable::UserKey TicketTable::UserOf(const Security::Token& token) {
    try {
        return Security::GetPosixView(token).uid;
    } catch (const Common::Error&) {
        return kNoUser;
    }
}

void TicketTable::Sweep(const Common::DateTime& now) {
    // The clock may also have been set back.
    if (lastSweep_.IsValid() && std::abs(now.DiffMilliseconds(lastSweep_)) < kSweepIntervalMs) {
        return;
    }
    lastSweep_ = now;
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        const auto next = std::next(entry);
        if (now.DiffMilliseconds(entry->second.expiry) > kRememberedMs) {
            Forget(entry);
        }
        entry = next;
    }
}

TicketTable::Pending::node_type TicketTable::Forget(Pending::const_iterator ticket) {
    const auto usersTickets = byUser_.find(ticket->second.user);
    usersTickets->second.erase(ticket->second.serial);
    if (usersTickets->second.empty()) {
        byUser_.erase(usersTickets);
    }
    return pending_.extract(ticket);
}

}  // namespace Corvalux
