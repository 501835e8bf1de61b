// A host's plug-in, with its own copy of the core. Unlike the library, it really goes when it is closed.
#include "system/soak/whole_host.h"

extern "C" [[gnu::visibility("default")]] void UseLibrary(const char* folder) {
    Soak::WholeHost(folder).MakeTraffic();
}
