#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ResourceApi {

/// The language setting that the environment holds; empty when it holds none.
std::string LanguagesFromEnvironment();

/// The locale codes to look for, best first: "pt_BR.UTF-8:de" gives pt_BR, pt and de.
/// English is built in, so the list ends where the setting asks for it.
std::vector<std::string> LocaleCandidates(std::string_view languages);

}  // namespace ResourceApi
