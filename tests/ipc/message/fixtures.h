#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/ipc/message/message.h>

#include "support/errors.h"

namespace Corvalux::Imp {

inline constexpr Common::Guid kSession{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
inline constexpr std::string_view kSessionHex = "44332211 6655 8877 99AABBCCDDEEFF00";

inline constexpr Common::Guid kOther{0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
inline constexpr std::string_view kOtherHex = "D4C3B2A1 F6E5 1807 293A4B5C6D7E8F90";
inline const std::string kOtherText = "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90";

inline constexpr std::uint32_t kEndOfStream = Errors::UnexpectedEndOfStream.code;

/// The bytes of pairs of hexadecimal digits, between which blanks may stand.
inline std::string Hex(std::string_view digits) {
    std::string bytes;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (digits[at] != ' ') {
            bytes += static_cast<char>(std::stoi(std::string(digits.substr(at++, 2)), nullptr, 16));
        }
    }
    return bytes;
}

inline std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

inline BufferList Chunks(std::initializer_list<std::string_view> pieces) {
    BufferList chunks;
    for (const std::string_view piece : pieces) {
        chunks.push_back(BufferRef::Copy(Common::AsBytes(piece)));
    }
    return chunks;
}

inline std::string TextOf(const BufferRef& buffer) {
    return std::string(Common::AsText(buffer.View()));
}

inline std::string TextOf(const BufferList& buffers) {
    return TextOf(FlattenBody(buffers));
}

inline std::string TextOf(const Common::Error& error) {
    return Common::Utf16ToUtf8(error.Text());
}

inline Message MessageWith(const std::string& route, std::string_view body) {
    Message message(route, kSession);
    message.AddBody(body);
    return message;
}

/// Expects a message of the session kSession with this route and these bytes as its body.
inline void ExpectMessage(const Message& message, std::string_view route, std::string_view body) {
    EXPECT_EQ(message.Route(), route);
    EXPECT_EQ(message.Session(), kSession);
    EXPECT_EQ(message.BodyText(), body);
}

}  // namespace Corvalux::Imp
