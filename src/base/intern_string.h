#pragma once

#include <string_view>

namespace Common {

/// A NUL-terminated copy that lives as long as the process: the same one for equal texts. Peers choose these
/// texts, so the room for them is bounded, and once it is used up a new text gives null. Any thread may call.
const char* InternString(std::string_view text);

}  // namespace Common
