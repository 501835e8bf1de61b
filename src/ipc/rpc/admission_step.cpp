/*
 * Runs one callback, shared by the whole process, at a fixed point of request handling, and does
 * nothing while none is set.
 */
#include "ipc/rpc/admission_step.h"

#include <utility>

namespace Corvalux {
namespace {

Detail::AdmissionHook& Hook() {
    static Detail::AdmissionHook hook;
    return hook;
}

}  // namespace

void BeforeWorkEntry(const CallId& call) {
    if (const Detail::AdmissionHook& hook = Hook()) {
        hook(call);
    }
}

void Detail::SetAdmissionHook(AdmissionHook hook) {
    Hook() = std::move(hook);
}

}  // namespace Corvalux
