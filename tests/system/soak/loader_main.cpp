// usage: soak_loader PLUGIN FOLDER ROUNDS
// Opens, uses and closes the plug-in, and the library with it. This program does not link the library.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

int Fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

/// Makes the next load land elsewhere. At the same address, a pointer into the closed plug-in would work by luck.
void Occupy(void* address) {
    const std::uintptr_t pageSize = getpagesize();
    void* const page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / pageSize * pageSize);
    static_cast<void>(mmap(page, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

}  // namespace

int main(int, char** argv) {
    for (int round = std::stoi(argv[3]); round > 0; --round) {
        void* const plugin = dlopen(argv[1], RTLD_NOW);
        void* const use = plugin != nullptr ? dlsym(plugin, "UseLibrary") : nullptr;
        if (use == nullptr) {
            return Fail(dlerror());
        }
        reinterpret_cast<void (*)(const char*)>(use)(argv[2]);
        dlclose(plugin);
        if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr) {
            return Fail("The plug-in is still loaded.");
        }
        Occupy(use);
        // The test takes a long silence for a hang.
        std::puts("unloaded");
        std::fflush(stdout);
    }
    return 0;
}
