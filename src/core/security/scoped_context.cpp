#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>

#include "core/security/fatal_violation.h"

namespace Security {

ScopedContext::ScopedContext(const Common::ErrorLocation& location, const Token& token) : token_(token) {
    try {
        Enter(location);
    } catch (const Common::Error& cause) {
        throw Corvalux::Errors::SwitchContextFailed(location).WithCause(cause);
    }
}

void ScopedContext::Enter(const Common::ErrorLocation& location) {
    saved_ = GetImpersonationToken(location);
    if (saved_.IsEmpty()) {
        released_ = token_.Has(TokenFlag::Process);
        if (!released_) {
            Impersonate(token_);
        }
        return;
    }
    ResetImpersonation();
    try {
        Impersonate(token_);
    } catch (...) {
        ChangeIdentityOrAbort([this] { Impersonate(saved_); });
        throw;
    }
}

ScopedContext::~ScopedContext() {
    if (released_) {
        return;
    }
    ChangeIdentityOrAbort([this] {
        ResetImpersonation();
        if (!saved_.IsEmpty()) {
            Impersonate(saved_);
        }
    });
}

}  // namespace Security
