/*
 * Writes and reads the body that carries a session user's names, administrator byte and access
 * rules. The maker appends field after field to one byte vector and copies it into the message's
 * buffer. Both public parsers share one template for the names and the byte, and differ in the
 * callback that reads the rest, into plain sets or into SessionRules. Nothing in the body names a
 * field, so the order of reads must follow the order of appends exactly.
 */
#include "ipc/message/user_info_message.h"

#include "base/little_endian.h"
#include "ipc/message/read_body.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"

namespace Corvalux {
namespace {

void AppendCount(Common::Bytes& body, std::size_t count) {
    Common::Append(body, static_cast<std::uint32_t>(count));
}

// Takes any contiguous text and writes its units as they lie in memory. The length counts bytes,
// not characters: u"Anna" gives 8 and then eight bytes, and an empty text gives just a 0.
template <typename Text>
void AppendText(Common::Bytes& body, const Text& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size() * sizeof(typename Text::value_type);
    AppendCount(body, length);
    body.insert(body.end(), bytes, bytes + length);
}

bool ReadFlag(BufferReader& reader) {
    return reader.Read<std::uint8_t>() != 0;
}

template <typename Set, typename ReadElement>
void ReadSet(BufferReader& reader, Set& set, ReadElement readElement) {
    for (auto count = reader.Read<std::uint32_t>(); count > 0; --count) {
        auto element = readElement();
        // The count comes from the sender and may promise more than the body holds. Stopping at
        // the first failed read ends the loop early and keeps a half-read element out of the set.
        if (!reader.IsOk()) {
            return;
        }
        set.insert(std::move(element));
    }
}

}  // namespace

Imp::Message MakeUserInfoMessage(const Common::Guid& session, std::u16string_view userName,
                                 std::u16string_view fullName, std::uint8_t administrator,
                                 const SessionUserInfo& info) {
    Common::Bytes body;
    AppendText(body, userName);
    AppendText(body, fullName);
    body.push_back(administrator);
    for (const bool flag : {info.invertPairs, info.invertIdentifiers}) {
        body.push_back(flag ? 1 : 0);
    }
    AppendCount(body, info.pairs.size());
    for (const auto& [first, second] : info.pairs) {
        AppendText(body, first);
        AppendText(body, second);
    }
    AppendCount(body, info.identifiers.size());
    for (const Common::Guid& identifier : info.identifiers) {
        Common::Append(body, identifier);
    }
    return Imp::NewMessage(Routes::kUserInfo, session, Imp::BufferRef::Copy(body));
}

/// The user's names and flag, and then the rules, which `readRules` takes in one form or the other.
template <typename ReadRules>
Common::Error ParseUserInfo(const Imp::Message& message, std::u16string& userName, std::u16string& fullName,
                            std::uint8_t& administrator, ReadRules readRules) {
    return Imp::ReadBody(message, Routes::kUserInfo, [&](BufferReader& reader) {
        userName = reader.ReadWString();
        fullName = reader.ReadWString();
        administrator = reader.Read<std::uint8_t>();
        // The callback's result is not used, so a failure while reading the rules shows only in
        // the reader's state.
        readRules(reader);
    });
}

Common::Error ParseUserInfoMessage(const Imp::Message& message, std::u16string& userName, std::u16string& fullName,
                                   std::uint8_t& administrator, SessionUserInfo& info) {
    return ParseUserInfo(message, userName, fullName, administrator, [&](BufferReader& reader) {
        info.invertPairs = ReadFlag(reader);
        info.invertIdentifiers = ReadFlag(reader);
        ReadSet(reader, info.pairs, [&] {
            // Read in a statement of its own, because C++ does not fix the order in which function
            // arguments are evaluated: with both reads inside the call, the two texts could change
            // places.
            std::string first = reader.ReadString();
            return std::pair(std::move(first), reader.ReadString());
        });
        ReadSet(reader, info.identifiers, [&] { return reader.Read<Common::Guid>(); });
    });
}

Common::Error ParseUserInfoMessage(const Imp::Message& message, std::u16string& userName, std::u16string& fullName,
                                   std::uint8_t& administrator, SessionRules& rules) {
    // SessionRules::Read has to take all that follows the administrator byte, beginning with the
    // two invert flags.
    return ParseUserInfo(message, userName, fullName, administrator, [&](BufferReader& reader) { rules.Read(reader); });
}

}  // namespace Corvalux
