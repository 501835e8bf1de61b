#pragma once

#include <cstdint>
#include <string_view>

namespace Corvalux::Resources {

struct TextRow {
    std::uint32_t slot;
    std::u16string_view english;
    bool translated;
};

inline constexpr TextRow kTextTable[] = {
#define CORVALUX_ERROR(name, code, slot, text, ...) {slot, u"" text, true},
#define CORVALUX_NAME(name, slot, text) {slot, u"" text, false},
#include <corvalux/core/catalog/texts.def>
#undef CORVALUX_ERROR
#undef CORVALUX_NAME
};

/// What a language's message module is called in the archive.
inline constexpr char kModuleFileName[] = "corvalux.msg";

}  // namespace Corvalux::Resources
