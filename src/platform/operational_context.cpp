/*
 * Keeps one borrowed context pointer per thread, null until that thread sets one; a call with
 * another version fails and changes nothing.
 */
#include <corvalux/platform/operational_context.h>

namespace {

thread_local Core::OperationalContext* currentContext = nullptr;

}  // namespace

bool GetOperationalContext(Core::OperationalContext** context, int version) {
    if (context == nullptr || version != Core::kOperationalContextVersion) {
        return false;
    }
    *context = currentContext;
    return true;
}

bool SetOperationalContext(Core::OperationalContext* context, int version) {
    if (version != Core::kOperationalContextVersion) {
        return false;
    }
    currentContext = context;
    return true;
}
