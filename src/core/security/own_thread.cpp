#include "core/security/own_thread.h"

#include <pthread.h>

#include <corvalux/core/security/identity.h>

#include "base/scope_exit.h"
#include "core/security/fatal_violation.h"

namespace Security {
namespace {

using Routine = std::function<void()>;

Common::Error ErrnoError(int errnum) {
    return Common::Success.WithErrno(errnum);
}

void* RunDetached(void* argument) {
    const std::unique_ptr<Routine> routine(static_cast<Routine*>(argument));
    ShedInheritedIdentity();
    (*routine)();
    return nullptr;
}

}  // namespace

void ShedInheritedIdentity() {
    ChangeIdentityOrAbort(ResetImpersonation);
}

Common::Error StartThread(std::unique_ptr<Common::Thread>& thread, Routine routine) {
    auto started = std::make_unique<Common::Thread>([routine = std::move(routine)]() -> std::uint32_t {
        ShedInheritedIdentity();
        routine();
        return 0;
    });
    if (const int failure = started->StartError()) {
        return ErrnoError(failure);
    }
    thread = std::move(started);
    return Common::Success;
}

Common::Error StartDetachedThread(Routine routine) {
    auto argument = std::make_unique<Routine>(std::move(routine));

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const Common::ScopeExit destroyAttributes([&] { pthread_attr_destroy(&attributes); });
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);

    pthread_t handle = 0;
    if (const int failure = Common::CreateThreadWithoutSignals(handle, &attributes, RunDetached, argument.get())) {
        return ErrnoError(failure);
    }
    static_cast<void>(argument.release());  // The thread owns it now.
    return Common::Success;
}

}  // namespace Security
