#include "ipc/server/service_counters.h"

namespace Corvalux {
namespace {

struct CounterLabels {
    ServiceEvent event;
    const char* handler;
    const char* result;
};

constexpr CounterLabels kCounters[] = {
    {ServiceEvent::TicketAccepted, "OnTicket", "success"},
    {ServiceEvent::TicketRefused, "OnTicket", "fail"},
    {ServiceEvent::CredentialsAccepted, "OnCreds", "success"},
    {ServiceEvent::CredentialsRefused, "OnCreds", "fail"},
    {ServiceEvent::JwtAccepted, "OnJwt", "success"},
    {ServiceEvent::JwtRefused, "OnJwt", "fail"},
    {ServiceEvent::SessionStarted, "OnSessionStarted", "success"},
    {ServiceEvent::SessionEnded, "OnSessionEnded", "success"},
    {ServiceEvent::SessionCleared, "OnClearSession", "success"},
    {ServiceEvent::UserInfoGiven, "OnUserInfo", "success"},
    {ServiceEvent::UserInfoRefused, "OnUserInfo", "fail"},
    {ServiceEvent::HandshakePassed, "OnConnect", "success"},
    {ServiceEvent::HandshakeFailed, "OnConnect", "fail"},
};

}  // namespace

ServiceCounters::ServiceCounters()
    : holder_("corvalux_service_calls", "Counts number of different corvalux calls with results") {
    for (const CounterLabels& counter : kCounters) {
        holder_.Set(static_cast<std::uint64_t>(counter.event),
                    holder_.CreateMetric({{"counter", counter.handler}, {"result", counter.result}}));
    }
}

}  // namespace Corvalux
