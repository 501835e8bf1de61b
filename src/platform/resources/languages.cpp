/*
 * Reads the language setting from the environment and breaks such a setting down into locale
 * codes, with no state between the two.
 */
#include "platform/resources/languages.h"

#include <algorithm>
#include <cstdlib>

namespace ResourceApi {

std::string LanguagesFromEnvironment() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset, so the next one is tried.
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::vector<std::string> LocaleCandidates(std::string_view languages) {
    std::vector<std::string> candidates;
    while (!languages.empty()) {
        // language[_TERRITORY][.codeset][@modifier]
        const std::string_view entry = languages.substr(0, languages.find(':'));
        // Drops the entry and its colon: 6 bytes of "pt_BR:de", then 2 and not 3 of "de", which
        // has no colon after it.
        languages.remove_prefix(std::min(entry.size() + 1, languages.size()));
        const std::string_view locale = entry.substr(0, entry.find_first_of(".@"));
        const std::string_view language = locale.substr(0, locale.find('_'));
        if (language == "en" || language == "C" || language == "POSIX") {
            break;
        }
        if (locale != language) {
            candidates.emplace_back(locale);
        }
        if (!language.empty()) {
            candidates.emplace_back(language);
        }
    }
    return candidates;
}

}  // namespace ResourceApi
