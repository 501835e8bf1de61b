/*
 * Opens a server's listening sockets per address family, retrying those that fail, and closes them
 * again. ListenOne runs the passes, and StartListen turns the transport's callback into a blocking
 * call. Each success leaves its stop function in `open_`, which Close works through from the back.
 */
#include "ipc/server/listeners.h"

#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/base/thread.h>
#include <corvalux/platform/log.h>

#include "ipc/transport/io_base.h"

namespace Corvalux {
namespace {

/// An address family that is still to be bound.
struct Unbound {
    Socket::Address address;
    // Points into the caller's BoundAddresses, which must outlive the passes.
    Socket::Address* bound;
    Common::Error error;
};

std::vector<Unbound> EnabledFamilies(const Config::ListenerConfig& listener, bool localOnly, BoundAddresses& bound) {
    using Socket::Address;
    const std::uint16_t port = listener.port;
    std::vector<Unbound> families;
    if (listener.ipv4) {
        families.push_back({localOnly ? Address::LoopbackIPv4(port) : Address::AnyIPv4(port), &bound.ipv4, {}});
    }
    if (listener.ipv6) {
        families.push_back({localOnly ? Address::LoopbackIPv6(port) : Address::AnyIPv6(port), &bound.ipv6, {}});
    }
    return families;
}

}  // namespace

Listeners::Listeners(ListenCallback callbacks, std::uint32_t pauseMs)
    : callbacks_(std::move(callbacks)), pauseMs_(pauseMs) {}

Common::Error Listeners::ListenOne(const Config::ListenerConfig& listener,
                                   const std::optional<Network::SSLServerConfig>& tls, BoundAddresses& bound) {
    std::vector<Unbound> families = EnabledFamilies(listener, !tls, bound);
    const std::size_t enabled = families.size();
    // A family that never binds costs all passes and their pauses: with the defaults, 5 times 1000
    // ms.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (Unbound& family : families) {
            family.error = StartListen(family.address, tls, *family.bound);
        }
        // Bound families leave the list, so that the next pass does not try to bind them a second
        // time. With no family enabled the list is empty at once, and the result is success.
        std::erase_if(families, [](const Unbound& family) { return !family.error; });
        if (families.empty()) {
            return Common::Success;
        }
        Common::Sleep(pauseMs_);
    }
    // Nothing was bound in any pass. The list cannot be empty here, so front() is valid; with both
    // families enabled it is the IPv4 one.
    if (families.size() == enabled) {
        return families.front().error;
    }
    // The listener works, but not as configured, and nothing else would ever say so.
    for (const Unbound& family : families) {
        Logging::LogWithTagFormat(Logging::Warning, Logging::kDefaultChannel, "Not listening on %s port %u: %s",
                                  Logging::Here(), family.address.ToHostName().value_or("?").c_str(),
                                  unsigned{listener.port}, Common::Describe(family.error).c_str());
    }
    return Common::Success;
}

Common::Error Listeners::StartListen(const Socket::Address& address, const std::optional<Network::SSLServerConfig>& tls,
                                     Socket::Address& bound) {
    SslContext context;
    if (tls) {
        context = SslContext::CreateServer(*tls);
        if (Common::Error error = context.Activate()) {
            return error;
        }
    }

    // The callback writes to these locals by reference, so the function must not return before the
    // event is set.
    Common::Event reported(false, false);
    Common::Error result;
    const Libevent::StopListening stop = Libevent::Api::Instance()->Listen(
        address, context, callbacks_, [&bound, &result, &reported](const Socket::Address& actual, Common::Error error) {
            bound = actual;
            result = std::move(error);
            reported.Set();
        });
    reported.Wait();
    // Only a listener that started is kept, so Close never stops one that failed.
    if (!result) {
        open_.push_back(stop);
    }
    return result;
}

void Listeners::Close() {
    for (; !open_.empty(); open_.pop_back()) {
        // A loop thread must not wait for work that its own loop has to finish, so it only asks
        // for the stop and goes on.
        if (Libevent::IoBase::OnLoopThread()) {
            open_.back()();
        } else {
            Common::Event closed(false, false);
            open_.back()([&closed](const Common::Error&) { closed.Set(); });
            closed.Wait();
        }
    }
}

}  // namespace Corvalux
