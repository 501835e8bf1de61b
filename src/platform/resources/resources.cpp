/*
 * Finds files in the user's language inside the zip archives that modules carry, and tells
 * subscribers when the language is set. LoadFile turns the current setting into entry names and
 * searches the given module, or the loaded libraries if that module has no archive. One Service
 * holds the setting and the handlers under a mutex, which is not held while files are read.
 */
#include <link.h>

#include <algorithm>
#include <vector>

#include <corvalux/base/mutex.h>
#include <corvalux/platform/resources.h>

#include "base/immortal.h"
#include "platform/resources/archive.h"
#include "platform/resources/languages.h"

namespace ResourceApi {

struct ModuleHandle {
    std::string path;
};

namespace {

using Handler = void (*)();

struct Service {
    /// Held during notices, which is what keeps them apart and makes an unsubscription wait for one.
    Common::Mutex mutex;
    std::string languages GUARDED_BY(mutex) = LanguagesFromEnvironment();
    std::vector<Handler> handlers GUARDED_BY(mutex);
    // Its path stays empty, so ReadArchive finds nothing there and Find goes on to the loaded
    // libraries.
    ModuleHandle allModules;

    bool IsSubscribed(Handler handler) const REQUIRES(mutex) {
        return std::find(handlers.begin(), handlers.end(), handler) != handlers.end();
    }
};

Service& GetService() {
    static Common::Immortal<Service> service;
    return *service;
}

/// The entries that may hold the file, best first.
std::vector<std::string> EntryNames(const char* name) {
    Service& service = GetService();
    const Common::MutexLock lock(service.mutex);
    std::vector<std::string> names = LocaleCandidates(service.languages);
    for (std::string& locale : names) {
        locale.append("/").append(name);
    }
    return names;
}

std::vector<std::string> LoadedLibraries() {
    std::vector<std::string> paths;
    // The paths are copied so that no file is read inside the loader's walk. The main program is
    // listed with an empty name, which cannot be opened and so is passed over. Returning 0 keeps
    // the walk going.
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* list) {
            static_cast<std::vector<std::string>*>(list)->emplace_back(module->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

std::optional<Common::Bytes> Find(const ModuleHandle& module, const std::vector<std::string>& names) {
    // A module with an archive of its own gets no second chance in the libraries, even if none of
    // the names is in it.
    if (const std::optional<Common::Bytes> archive = ReadArchive(module.path)) {
        return ExtractFirst(*archive, names);
    }
    // This is how a host's own copy of the core comes to speak the library's language.
    for (const std::string& path : LoadedLibraries()) {
        const std::optional<Common::Bytes> archive = ReadArchive(path);
        // Libraries come before names: if the first has only pt/x and the second has pt_BR/x, pt/x
        // is taken.
        if (std::optional<Common::Bytes> file = archive ? ExtractFirst(*archive, names) : std::nullopt) {
            return file;
        }
    }
    return std::nullopt;
}

}  // namespace

ModuleHandle* OpenModule(const char16_t* path) {
    if (path == nullptr) {
        return &GetService().allModules;
    }
    // The units 0x00C3 and 0x00A9 give the bytes C3 A9. The caller must have widened the path byte
    // by byte, for a unit above 0xFF loses its high part.
    const std::u16string_view units = path;
    // Each unit's low byte is the byte of the file's name.
    return new ModuleHandle{std::string(units.begin(), units.end())};
}

void CloseModule(ModuleHandle* module) {
    // The shared handle was not made with new, so it must not be deleted.
    if (module != &GetService().allModules) {
        delete module;
    }
}

char* LoadFile(ModuleHandle* module, const char* name, const char* /*extra*/, unsigned int* size) {
    const std::vector<std::string> names = EntryNames(name);
    // There are no names when the setting asks for English first, and then no file is opened.
    const std::optional<Common::Bytes> file = module != nullptr && !names.empty() ? Find(*module, names) : std::nullopt;
    if (!file) {
        return nullptr;
    }
    // The caller owns the array and must free it with delete[]. `size` is written only on success.
    char* const data = new char[file->size()];
    std::copy(file->begin(), file->end(), data);
    *size = static_cast<unsigned int>(file->size());
    return data;
}

void SubscribeLanguageEvents(Handler handler) {
    Service& service = GetService();
    const Common::MutexLock lock(service.mutex);
    if (!service.IsSubscribed(handler)) {
        service.handlers.push_back(handler);
        // The first call comes at once and under the lock, so no language change can slip in
        // between. Subscribing again does nothing.
        handler();
    }
}

void UnsubscribeLanguageEvents(Handler handler) {
    Service& service = GetService();
    const Common::MutexLock lock(service.mutex);
    std::erase(service.handlers, handler);
}

void SetLanguage(const char* languages) {
    Service& service = GetService();
    const Common::MutexLock lock(service.mutex);
    service.languages = languages != nullptr ? languages : LanguagesFromEnvironment();
    // A copy, since a handler may subscribe and unsubscribe.
    for (const Handler handler : std::vector<Handler>(service.handlers)) {
        // An earlier handler in this round may have unsubscribed this one, which must then not be
        // called. One that subscribes during the round is not in the copy, but has had its call on
        // subscribing.
        if (service.IsSubscribed(handler)) {
            handler();
        }
    }
}

}  // namespace ResourceApi
