// A step of the build: checks the .po files against the catalog, and packs them as message modules into the archive
// that the library carries. The same files always give the same bytes.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include <zip.h>

#include <corvalux/base/text.h>

#include "base/c_handle.h"
#include "base/little_endian.h"
#include "core/catalog/compiler/po_file.h"
#include "core/catalog/message_module.h"
#include "core/catalog/text_table.h"

namespace Corvalux::Resources {
namespace {

/// A file of the archive, or a folder when the name ends with a slash.
struct ArchiveEntry {
    std::string name;
    std::string contents;
};

/// Each opening brace with what follows it up to the closing one. Their order is the translator's choice.
std::multiset<std::u16string_view> Placeholders(std::u16string_view text) {
    std::multiset<std::u16string_view> found;
    for (std::size_t open = text.find(u'{'); open != text.npos; open = text.find(u'{', open + 1)) {
        found.insert(text.substr(open, std::min(text.find(u'}', open), text.size()) - open + 1));
    }
    return found;
}

std::u16string TakeTranslation(std::map<std::string, std::string>& translations, const TextRow& row) {
    const std::string english = Common::Utf16ToUtf8(row.english);
    const auto entry = translations.extract(english);
    if (entry.empty()) {
        throw std::runtime_error("no translation of: " + english);
    }
    std::u16string text;
    if (!Common::Utf8ToUtf16(text, entry.mapped())) {
        throw std::runtime_error("not UTF-8 in the translation of: " + english);
    }
    if (Placeholders(text) != Placeholders(row.english)) {
        throw std::runtime_error("other placeholders in the translation of: " + english);
    }
    return text;
}

std::string MakeModule(std::map<std::string, std::string> translations) {
    std::string module(static_cast<std::size_t>(TextInSlot(MessageModule::kSlotCount)), '\0');
    for (const TextRow& row : kTextTable) {
        const std::u16string text = row.translated ? TakeTranslation(translations, row) : std::u16string(row.english);
        const auto slot = static_cast<std::size_t>(TextInSlot(row.slot));
        Common::Store(&module[slot], static_cast<std::uint32_t>(module.size() - slot));
        module.append(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
    }
    if (!translations.empty()) {
        throw std::runtime_error("not a text to translate: " + translations.begin()->first);
    }
    Common::Store(module.data(), static_cast<std::uint32_t>(module.size()));
    Common::Store(module.data() + sizeof(std::uint32_t), MessageModule::kSlotCount);
    return module;
}

std::vector<ArchiveEntry> Compile(const std::vector<std::filesystem::path>& poFiles) {
    std::vector<ArchiveEntry> entries = {{kModuleFileName, ""}};
    std::string locales = "en";
    for (const std::filesystem::path& path : poFiles) {
        const std::string locale = path.stem();
        locales += "," + locale;
        entries.push_back({locale + "/", ""});
        try {
            entries.push_back({locale + "/" + kModuleFileName, MakeModule(ReadPoFile(path))});
        } catch (const std::runtime_error& failure) {
            throw std::runtime_error(path.string() + ": " + failure.what());
        }
    }
    entries.push_back({"locales", locales});
    return entries;
}

bool Add(zip_t* archive, const ArchiveEntry& entry) {
    constexpr zip_uint16_t kFirstOfJanuary1980 = (1 << 5) | 1;
    constexpr zip_uint32_t kFolderMode = 040755;
    constexpr zip_uint32_t kFileMode = 0100644;

    const bool folder = entry.name.ends_with('/');
    const zip_int64_t index =
        folder ? zip_dir_add(archive, entry.name.c_str(), 0)
               : zip_file_add(archive, entry.name.c_str(),
                              zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0), 0);
    return index >= 0 && zip_file_set_dostime(archive, index, 0, kFirstOfJanuary1980, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                            (folder ? kFolderMode : kFileMode) << 16) == 0;
}

void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    Common::CHandle<zip_t, zip_discard> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr));
    const auto add = [&archive](const ArchiveEntry& entry) { return Add(archive.get(), entry); };
    if (!archive || !std::all_of(entries.begin(), entries.end(), add) || zip_close(archive.get()) != 0) {
        throw std::runtime_error(path + ": cannot be written");
    }
    // A close that succeeds has freed the archive.
    static_cast<void>(archive.release());
}

}  // namespace
}  // namespace Corvalux::Resources

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [LOCALE.po...]\n", argv[0]);
        return 2;
    }
    try {
        Corvalux::Resources::WriteArchive(argv[1], Corvalux::Resources::Compile({argv + 2, argv + argc}));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
