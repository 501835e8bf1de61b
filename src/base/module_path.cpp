#include "base/module_path.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace Common {
namespace {

constexpr char16_t kEscapedBytes = 0xF800;

std::string FindModulePath() {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&FindModulePath), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) ==
        0) {
        return {};
    }
    // The program itself has no name in the loader's list; what dladdr gives for it is only argv[0].
    const std::string_view name = module->l_name;
    char buffer[PATH_MAX];
    if (name.find('/') == std::string_view::npos) {
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
        return {buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0))};
    }
    std::string path;
    if (!name.starts_with('/')) {
        if (getcwd(buffer, sizeof buffer) == nullptr) {
            return {};
        }
        path = buffer;
    }
    NormalizePath(path, name);
    return path;
}

/// A relative name means something only until the process changes its directory.
[[gnu::constructor]] void CaptureModulePath() {
    GetModulePath();
}

}  // namespace

std::string GetModulePath() {
    // Not on the heap: it must outlast the exit handlers, and yet go with a plug-in that is unloaded.
    static char path[PATH_MAX];
    static const std::size_t length = FindModulePath().copy(path, sizeof path);
    return {path, length};
}

std::u16string GetModulePathW() {
    std::u16string wide;
    for (const unsigned char byte : GetModulePath()) {
        wide += static_cast<char16_t>(byte < 0x80 ? byte : kEscapedBytes + byte);
    }
    return wide;
}

void NormalizePath(std::string& base, std::string_view path) {
    if (path.starts_with('/')) {
        base = "/";
    }
    while (!path.empty()) {
        const std::string_view component = path.substr(0, path.find('/'));
        path.remove_prefix(std::min(component.size() + 1, path.size()));
        if (component == "..") {
            const std::size_t slash = base.rfind('/');
            base.resize(slash == std::string::npos ? 0 : std::max<std::size_t>(slash, 1));
        } else if (!component.empty() && component != ".") {
            base.append(base.empty() || base.ends_with('/') ? "" : "/").append(component);
        }
    }
}

}  // namespace Common
