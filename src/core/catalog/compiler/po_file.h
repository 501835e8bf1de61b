#pragma once

#include <map>
#include <string>

namespace Corvalux::Resources {

/// The translations of a gettext .po file in UTF-8, by their English text. Empty and fuzzy ones are left out.
/// Throws std::runtime_error for a file that it cannot read, and for contexts and plurals, which we do not use.
std::map<std::string, std::string> ReadPoFile(const std::string& path);

}  // namespace Corvalux::Resources
