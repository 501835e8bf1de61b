#pragma once

#include <cstdint>

#include "ipc/server/counters.h"

namespace Corvalux {

enum class ServiceEvent : std::uint64_t {
    TicketAccepted,
    TicketRefused,
    CredentialsAccepted,
    CredentialsRefused,
    JwtAccepted,
    JwtRefused,
    SessionStarted,
    SessionEnded,
    SessionCleared,
    UserInfoGiven,
    UserInfoRefused,
    HandshakePassed,
    HandshakeFailed,
    /// Any request. No counter is registered for it.
    Request,
};

/// The family "corvalux_service_calls". Any thread may count.
class ServiceCounters {
public:
    ServiceCounters();

    void Count(ServiceEvent event) { holder_.Add(static_cast<std::uint64_t>(event), 1.0); }

private:
    Core::Counters::CountersHolder holder_;
};

}  // namespace Corvalux
