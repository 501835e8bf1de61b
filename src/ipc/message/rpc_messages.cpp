#include "ipc/message/rpc_messages.h"

#include <algorithm>

#include <corvalux/base/numbers.h>
#include <corvalux/core/catalog/errors.h>

#include "ipc/message/read_body.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux {
namespace {

std::string RouteFor(std::string_view prefix, const Common::Guid& request) {
    return std::string(prefix) + request.ToString();
}

/// Takes the next piece that is not empty from a path; the empty text when there is none.
std::string_view TakePiece(std::string_view& path) {
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    const std::string_view piece = path.substr(0, path.find('/'));
    path.remove_prefix(piece.size());
    return piece;
}

}  // namespace

Imp::Message MakeStubInfoMessage(const Common::Guid& session, const StubInfo& stub) {
    return Imp::NewMessage(Routes::kRpc10StubInfo, session, Imp::Concatenate(stub));
}

Common::Error ParseStubInfoMessage(const Imp::Message& message, StubInfo& stub) {
    return Imp::ReadBody(message, Routes::kRpc10StubInfo,
                         [&](BufferReader& reader) { reader.ReadBuffer(&stub, sizeof stub); });
}

Imp::Message MakeRpc10ReqMessage(const Common::Guid& session, const Common::Guid& request, std::uint32_t component,
                                 std::uint32_t version, std::uint32_t method, const Imp::BufferRef& body) {
    std::string route = RouteFor(Routes::kRpc10Request, request);
    for (const std::uint32_t number : {component, method, version}) {
        route += '/';
        route += std::to_string(number);
    }
    return Imp::NewMessage(route, session, body);
}

Common::Error ParseRpc10ReqMessage(const Imp::Message& message, Common::Guid& request, std::uint32_t& component,
                                   std::uint32_t& version, std::uint32_t& method, Imp::BufferRef& body) {
    std::size_t next = 0;
    if (Common::Error error =
            Imp::ParseRequestID(message, Routes::kRpc10Request, /*allowEmptyBody=*/false, request, next)) {
        return error;
    }
    const std::string_view route = Imp::RouteOf(message);
    std::string_view rest = route.substr(next);
    const std::string_view componentText = TakePiece(rest);
    const std::string_view methodText = TakePiece(rest);
    const std::string_view versionText = TakePiece(rest);
    if (versionText.empty() || !rest.empty()) {
        return Errors::IncorrectRoute(Common::Here(), route);
    }
    component = Common::ParseUInt32(componentText);
    method = Common::ParseUInt32(methodText);
    version = Common::ParseUInt32(versionText);
    body = FlattenBody(message.Body());
    return Common::Success;
}

std::string Rpc10ReplyRoute(const Common::Guid& request) {
    return RouteFor(Routes::kRpc10Reply, request);
}

Imp::Message MakeRpc10RepMessage(const Common::Guid& session, const Common::Guid& request, const Imp::BufferRef& body) {
    return Imp::NewMessage(Rpc10ReplyRoute(request), session, body);
}

Common::Error ParseRpc10RepMessage(const Imp::Message& message, Common::Guid& request, Imp::BufferRef& body) {
    if (Common::Error error = Imp::ParseRequestID(message, Routes::kRpc10Reply, /*allowEmptyBody=*/false, request)) {
        return error;
    }
    body = FlattenBody(message.Body());
    return Common::Success;
}

Imp::Message MakeRpc10CancelMessage(const Common::Guid& session, const Common::Guid& request) {
    return Imp::NewMessage(RouteFor(Routes::kRpc10Cancel, request), session);
}

Common::Error ParseRpc10CancelMessage(const Imp::Message& message, Common::Guid& request) {
    return Imp::ParseRequestID(message, Routes::kRpc10Cancel, /*allowEmptyBody=*/true, request);
}

}  // namespace Corvalux
