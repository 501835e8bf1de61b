#pragma once

#include <cstdint>

namespace Common {

/// The place in the source where an error was raised. Its texts live as long as their module, and may be null.
struct ErrorLocation {
    /// A constant of the source file plus the line: the same for one place in every build.
    std::uint64_t id = 0;
    const char* file = nullptr;
    const char* function = nullptr;
    std::uint32_t line = 0;
};

/// The caller's location. A lambda or a helper names the operation that it serves: `Here("Connect")`.
constexpr ErrorLocation Here(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                             std::uint32_t line = __builtin_LINE()) {
    // FNV-1a over the path.
    std::uint64_t hash = 0xCBF29CE484222325;
    for (const char* c = file; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3;
    }
    return {hash + line, file, function, line};
}

}  // namespace Common
