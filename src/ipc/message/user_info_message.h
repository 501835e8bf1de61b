#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/session_user_info.h>

#include "ipc/message/session_rules.h"

namespace Corvalux {

/// The server's answer on "/session/userinfo"; the request has the same route and no body. Lengths are u32, in bytes:
///
///     length, user name (UTF-16)   length, full name (UTF-16)
///     three flag bytes: administrator, invertPairs, invertIdentifiers
///     u32 count, and for each pair: length, first text, length, second text
///     u32 count, and 16 bytes for each identifier
///
/// The administrator byte travels as the maker is given it and reaches the reader as it came, 2 as 2.
Imp::Message MakeUserInfoMessage(const Common::Guid& session, std::u16string_view userName,
                                 std::u16string_view fullName, std::uint8_t administrator, const SessionUserInfo& info);

/// Adds to the sets of `info`. After a failure the outputs hold what was complete before it.
/// The first form is the server's view of what it sends; a client reads into the compact form.
Common::Error ParseUserInfoMessage(const Imp::Message& message, std::u16string& userName, std::u16string& fullName,
                                   std::uint8_t& administrator, SessionUserInfo& info);
Common::Error ParseUserInfoMessage(const Imp::Message& message, std::u16string& userName, std::u16string& fullName,
                                   std::uint8_t& administrator, SessionRules& rules);

}  // namespace Corvalux
