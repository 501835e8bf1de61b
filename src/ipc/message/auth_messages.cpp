#include "ipc/message/auth_messages.h"

#include <corvalux/base/text.h>

#include "core/network/client_auth.h"
#include "ipc/message/read_body.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux {
namespace {

static_assert(kPlainCredentialsKind == static_cast<std::uint32_t>(Network::ClientAuthKind::UserAndPassword));

constexpr std::size_t kMaxShownTypeLength = 32;

}  // namespace

Imp::Message MakeTicketMessage(const Common::Guid& session, const Common::Guid& ticket) {
    return Imp::NewMessage(Routes::kAuthTicket, session, Imp::Concatenate(ticket));
}

Common::Error ParseTicketMessage(const Imp::Message& message, Common::Guid& ticket) {
    return Imp::ReadBody(message, Routes::kAuthTicket,
                         [&](BufferReader& reader) { ticket = reader.Read<Common::Guid>(); });
}

Imp::Message MakeJwtMessage(const Common::Guid& session, std::string_view token) {
    const Common::ByteView text = Common::AsBytes(token);
    return Imp::NewMessage(Routes::kAuthJwt, session, Imp::Concatenate(Imp::LengthOf(text), text));
}

Common::Error ParseJwtMessage(const Imp::Message& message, std::string& token) {
    return Imp::ReadBody(message, Routes::kAuthJwt, [&](BufferReader& reader) { token = reader.ReadString(); });
}

Imp::Message MakeCredMessage(const Common::Guid& session, const std::u16string& user, const std::u16string& password) {
    return Imp::NewMessage(Routes::kAuthPlainCredentials, session,
                           MakeClientAuthBlob(kPlainCredentialsKind, nullptr, user.c_str(), password.c_str()));
}

Common::Error ParseCredMessage(const Imp::Message& message, std::uint32_t& kind, Imp::BufferRef& blob) {
    if (Common::Error error = Imp::EnsureWellFormed(message, Routes::kAuthCredentials, /*allowEmptyBody=*/false)) {
        return error;
    }
    if (const std::string_view route = Imp::RouteOf(message); route != Routes::kAuthPlainCredentials) {
        const std::string_view type = route.substr(Routes::kAuthCredentials.size(), kMaxShownTypeLength);
        const std::string text = Common::FormatString("Unknown cred type was detected: '{0}'", {type});
        return {Imp::kUnknownCredentialTypeCode, text.c_str(), Common::Here()};
    }
    kind = kPlainCredentialsKind;
    blob = FlattenBody(message.Body());
    return Common::Success;
}

Imp::BufferRef MakeClientAuthBlob(std::uint32_t kind, void* context, const char16_t* user, const char16_t* password) {
    const auto handler = Network::GetDefaultClientAuthProvider().CreateHandler(
        static_cast<Network::ClientAuthKind>(kind), context, user, password);
    std::uint32_t size = handler->GetSize();
    Imp::BufferRef blob = Imp::BufferRef::Allocate(size);
    if (handler->GetToken(blob.data.get(), size) == Network::ClientAuthStatus::Success) {
        blob.size = size;
    }
    return blob;
}

}  // namespace Corvalux
