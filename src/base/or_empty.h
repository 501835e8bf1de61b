#pragma once

namespace Common {

/// For the texts of C interfaces, where null stands for the empty one.
inline const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

inline const char16_t* OrEmpty(const char16_t* text) {
    return text != nullptr ? text : u"";
}

}  // namespace Common
