#include "core/catalog/compiler/po_file.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvalux::Resources {
namespace {

struct PoEntry {
    bool fuzzy = false;
    std::string english;
    std::string translation;
};

std::string Unquote(std::string_view quoted) {
    if (quoted.size() < 2 || !quoted.starts_with('"') || !quoted.ends_with('"')) {
        throw std::runtime_error("not a quoted text: " + std::string(quoted));
    }
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\') {
            ++i;
            text += quoted[i] == 'n' ? '\n' : quoted[i] == 't' ? '\t' : quoted[i];
        } else {
            text += quoted[i];
        }
    }
    return text;
}

bool RemovePrefix(std::string_view& line, std::string_view prefix) {
    const bool found = line.starts_with(prefix);
    line.remove_prefix(found ? prefix.size() : 0);
    return found;
}

std::vector<PoEntry> ReadEntries(std::istream& file) {
    std::vector<PoEntry> entries;
    std::string* continued = nullptr;
    bool fuzzy = false;
    for (std::string text; std::getline(file, text);) {
        std::string_view line = text;
        if (line.empty() || line.starts_with('#')) {
            fuzzy = fuzzy || (line.starts_with("#,") && line.find("fuzzy") != std::string_view::npos);
            continue;
        }
        if (RemovePrefix(line, "msgid ")) {
            entries.push_back({std::exchange(fuzzy, false)});
            continued = &entries.back().english;
        } else if (entries.empty()) {
            throw std::runtime_error("msgid expected: " + text);
        } else if (RemovePrefix(line, "msgstr ")) {
            continued = &entries.back().translation;
        }
        *continued += Unquote(line);
    }
    return entries;
}

}  // namespace

std::map<std::string, std::string> ReadPoFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot be read");
    }
    std::map<std::string, std::string> translations;
    for (const PoEntry& entry : ReadEntries(file)) {
        // The entry without an English text is the file's header.
        const bool usable = !entry.english.empty() && !entry.translation.empty() && !entry.fuzzy;
        if (usable && !translations.emplace(entry.english, entry.translation).second) {
            throw std::runtime_error("translated twice: " + entry.english);
        }
    }
    return translations;
}

}  // namespace Corvalux::Resources
