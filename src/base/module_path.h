#pragma once

#include <string>
#include <string_view>

namespace Common {

/// The absolute path of the library or program that holds this copy of the core; empty when it cannot be found.
std::string GetModulePath();
/// The same, with each byte from 0x80 up as 0xF800 plus the byte.
std::u16string GetModulePathW();

/// Appends `path` to `base`, resolving "." and ".." by the text alone. An absolute path replaces the base.
void NormalizePath(std::string& base, std::string_view path);

}  // namespace Common
