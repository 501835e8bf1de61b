#include "ipc/server/ticket_table.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include <corvalux/core/catalog/errors.h>

namespace Corvalux {
namespace {

constexpr std::uint64_t kLifetimeMinutes = 5;
constexpr std::int64_t kRememberedMs = 60 * 60 * 1000;
// A sweep visits every ticket, so a flood of requests must not cause one each.
constexpr std::int64_t kSweepIntervalMs = 60 * 1000;

}  // namespace

Common::Guid TicketTable::Issue(const Security::Token& token, const Common::DateTime& now) {
    const Common::Guid ticket = Common::Guid::New();
    PendingToken entry{token, now};
    entry.expiry.AddMinutes(kLifetimeMinutes);

    const Common::MutexLock lock(mutex_);
    Sweep(now);
    entry.serial = ++issued_;
    if (pending_.size() >= kMaxPending) {
        std::erase_if(pending_,
                      [&](const auto& other) { return entry.serial - other.second.serial > kMaxPending / 2; });
    }
    pending_.insert_or_assign(ticket, std::move(entry));
    return ticket;
}

Common::Error TicketTable::Redeem(const Common::Guid& ticket, const Common::DateTime& now, Security::Token& token) {
    const Common::MutexLock lock(mutex_);
    Sweep(now);
    const auto entry = pending_.extract(ticket);
    if (!entry) {
        return Errors::TicketNotFound(Common::Here("GetToken"));
    }
    if (entry.mapped().expiry.Compare(now) < 0) {
        return Errors::TicketExpired(Common::Here("GetToken"));
    }
    token = std::move(entry.mapped().token);
    return Common::Success;
}

void TicketTable::Sweep(const Common::DateTime& now) {
    // The clock may also have been set back.
    if (lastSweep_.IsValid() && std::abs(now.DiffMilliseconds(lastSweep_)) < kSweepIntervalMs) {
        return;
    }
    lastSweep_ = now;
    std::erase_if(pending_,
                  [&](const auto& entry) { return now.DiffMilliseconds(entry.second.expiry) > kRememberedMs; });
}

}  // namespace Corvalux
