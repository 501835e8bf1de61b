#pragma once

#include <cstdint>

namespace Corvalux::Resources {

/// Names a text in every language: the position of its slot in a message module.
enum class TextId : std::uint32_t {};

constexpr TextId TextInSlot(std::uint32_t slot) {
    // The slots follow the module's size and their count.
    return TextId{8 + 4 * slot};
}

/// The text in the current language. It stays valid after the language has changed.
/// Any thread may call; errno is left as it was.
const char16_t* GetString(TextId id);

#define CORVALUX_ERROR(...)
#define CORVALUX_NAME(name, slot, text) inline constexpr TextId k##name = TextInSlot(slot);
#include <corvalux/core/catalog/texts.def>
#undef CORVALUX_ERROR
#undef CORVALUX_NAME

}  // namespace Corvalux::Resources
