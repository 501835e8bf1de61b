#include <corvalux/base/error.h>
#include <corvalux/base/export.h>

extern "C" CORVALUX_EXPORT void Throw() {
    throw Common::Error(0x123, "from the other module", Common::Here());
}
