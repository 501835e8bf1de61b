#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <corvalux/base/bytes.h>

namespace Common {

/// Base64 in the standard alphabet of RFC 4648, padded, on one line.
std::u16string Base64Encode(ByteView bytes);
/// The same, appended to a narrow text.
void Base64Encode(std::string& out, ByteView bytes);

/// Strict decoding: the padding must be there. Blanks, tabs and line ends may stand anywhere.
std::optional<Bytes> Base64Decode(std::u16string_view text);
std::optional<Bytes> Base64Decode(std::string_view text);

}  // namespace Common
