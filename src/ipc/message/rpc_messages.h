#pragma once

#include <cstdint>
#include <string>

#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/stub_info.h>

// The messages under "/rpc/10/". The bodies of requests and replies are opaque here, and are shared, not copied.
namespace Corvalux {

Imp::Message MakeStubInfoMessage(const Common::Guid& session, const StubInfo& stub);
Common::Error ParseStubInfoMessage(const Imp::Message& message, StubInfo& stub);

/// "/rpc/10/req/<request>/<component>/<method>/<version>". Mind the order: the arguments have the version first.
Imp::Message MakeRpc10ReqMessage(const Common::Guid& session, const Common::Guid& request, std::uint32_t component,
                                 std::uint32_t version, std::uint32_t method, const Imp::BufferRef& body);
/// Fails with IncorrectRoute unless the route ends with the third number.
Common::Error ParseRpc10ReqMessage(const Imp::Message& message, Common::Guid& request, std::uint32_t& component,
                                   std::uint32_t& version, std::uint32_t& method, Imp::BufferRef& body);

/// "/rpc/10/rep/<request>", on which the caller listens for the reply.
std::string Rpc10ReplyRoute(const Common::Guid& request);
Imp::Message MakeRpc10RepMessage(const Common::Guid& session, const Common::Guid& request, const Imp::BufferRef& body);
Common::Error ParseRpc10RepMessage(const Imp::Message& message, Common::Guid& request, Imp::BufferRef& body);

/// "/rpc/10/cancel/<request>", without a body.
Imp::Message MakeRpc10CancelMessage(const Common::Guid& session, const Common::Guid& request);
Common::Error ParseRpc10CancelMessage(const Imp::Message& message, Common::Guid& request);

}  // namespace Corvalux
