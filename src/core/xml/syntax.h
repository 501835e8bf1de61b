#pragma once

// Fixed byte sequences that both the readers and the writers know.

#include <string_view>

namespace Xml {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kBinaryMagic = "BXML";
inline constexpr std::string_view kCdataOpening = "<![CDATA[";
inline constexpr std::string_view kCdataClosing = "]]>";
inline constexpr std::string_view kLineBreak = "\r\n";

}  // namespace Xml
