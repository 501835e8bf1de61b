#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <corvalux/ipc/message/credentials.h>
#include <corvalux/ipc/message/message.h>

// The messages under "/auth/". Each body is a secret, and shows in no error.
namespace Corvalux {

/// "/auth/ticket": the 16 bytes of a single sign-on ticket.
Imp::Message MakeTicketMessage(const Common::Guid& session, const Common::Guid& ticket);
Common::Error ParseTicketMessage(const Imp::Message& message, Common::Guid& ticket);

/// "/auth/jwt": a u32 length and the token.
Imp::Message MakeJwtMessage(const Common::Guid& session, std::string_view token);
Common::Error ParseJwtMessage(const Imp::Message& message, std::string& token);

/// "/auth/credentials/plain": a blob of kPlainCredentialsKind.
Imp::Message MakeCredMessage(const Common::Guid& session, const std::u16string& user, const std::u16string& password);
/// Any other type after "/auth/credentials/" is refused. The blob is for the host's authenticator to check.
Common::Error ParseCredMessage(const Imp::Message& message, std::uint32_t& kind, Imp::BufferRef& blob);

/// The blob that the default client-authentication provider makes; empty for every kind but kPlainCredentialsKind.
/// A null text counts as empty.
Imp::BufferRef MakeClientAuthBlob(std::uint32_t kind, void* context, const char16_t* user, const char16_t* password);

}  // namespace Corvalux
