#pragma once

// The binary form of a document. An integer is unsigned LEB128 of at most 32 bits. A name is an integer id, followed
// at the id's first use by a length and the name's bytes.
//
//   document    "BXML", version byte, one ignored byte, element
//
//   version 1   element: name, attribute count (one byte), {name, text}, text count, text, {element, text}
//               text:    length, UTF-8
//
//   version 2   element: name, {name, value}, id 0, value, {element, value}, id 0
//               value:   length * 2 + kind, bytes; kind 0 is UTF-8, kind 1 is raw bytes

#include <cstdint>

namespace Xml {

inline constexpr std::uint8_t kCountedVersion = 1;
inline constexpr std::uint8_t kDelimitedVersion = 2;
inline constexpr std::uint8_t kIgnoredHeaderByte = 1;

inline constexpr unsigned kIntegerGroupBits = 7;
inline constexpr std::uint8_t kIntegerGroupMask = 0x7F;
inline constexpr std::uint8_t kIntegerContinues = 0x80;

}  // namespace Xml
