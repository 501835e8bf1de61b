#include <functional>
#include <memory>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/views.h>

#include "base/as_process.h"
#include "base/catch_error.h"
#include "base/scope_exit.h"
#include "core/security/check_result.h"
#include "core/security/fatal_violation.h"

namespace Security {
namespace {

/// Takes over the reference with which the core hands a token out.
Token Adopt(TokenHandle handle) {
    Token token(handle);
    Security_DecRefCount(handle);
    return token;
}

/// Stops acting as the caller, if the thread is acting as one, for `work`, and then acts as that caller again.
bool RunAsProcess(const std::function<void()>& work) {
    Token caller;
    if (Common::CatchError(Common::Here(), [&] { caller = GetImpersonationToken(Common::Here()); })) {
        return false;
    }
    if (caller.IsEmpty()) {
        work();
        return true;
    }
    const Common::ScopeExit back([&] { ChangeIdentityOrAbort([&] { Impersonate(caller); }); });
    if (Common::CatchError(Common::Here(), [] { ResetImpersonation(); })) {
        return false;
    }
    work();
    return true;
}

/// Before this module can make any thread act as a caller.
[[gnu::constructor]] void InstallAsProcessRunner() {
    Common::SetAsProcessRunner(RunAsProcess);
}

}  // namespace

Token CreatePosixToken(const Common::ErrorLocation& location, PosixIds ids, TokenMode mode) {
    TokenHandle handle = nullptr;
    CheckResult(Security_CreateToken(location.id, kPosixTokenType, ViewKind::Posix, &ids, mode, &handle),
                Common::Here());
    return Adopt(handle);
}

Token CreateExternalToken(const Common::ErrorLocation& location, std::uint8_t type, const std::uint8_t* bytes,
                          std::uint32_t length, TokenMode mode) {
    const ExternalBytes form = {bytes, length};
    TokenHandle handle = nullptr;
    CheckResult(Security_CreateToken(location.id, type, ViewKind::External, &form, mode, &handle), Common::Here());
    return Adopt(handle);
}

Token GetImpersonationToken(const Common::ErrorLocation& location) {
    TokenHandle handle = nullptr;
    CheckResult(Security_QueryImpersonationToken(location.id, &handle), Common::Here());
    return handle != nullptr ? Adopt(handle) : Token();
}

Token GetProcessToken(const Common::ErrorLocation& location) {
    TokenHandle handle = nullptr;
    CheckResult(Security_QueryProcessToken(location.id, &handle), Common::Here());
    return Adopt(handle);
}

Token GetCurrentToken(const Common::ErrorLocation& location) {
    Token token = GetImpersonationToken(location);
    return token.IsEmpty() ? GetProcessToken(location) : std::move(token);
}

void Impersonate(const Token& token) {
    CheckResult(Security_Impersonate(token.Handle()), Common::Here());
}

void ResetImpersonation() {
    CheckResult(Security_ResetImpersonation(), Common::Here());
}

bool IsSameIdentity(const Token& first, const Token& second) {
    if (first.IsEmpty() || second.IsEmpty()) {
        return false;
    }
    const PosixView one = GetPosixView(first);
    const PosixView other = GetPosixView(second);
    return one.uid == other.uid && one.gid == other.gid;
}

Common::Error MakeSecurityError(const Common::ErrorLocation& location) {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    Security_GetLastError(&bytes, &length);
    if (const std::unique_ptr<std::uint8_t[]> owner(bytes); owner) {
        // A record that cannot be read comes back as success, which a failure must never turn into.
        if (Common::Error error = Common::Error::Deserialize({bytes, length})) {
            return error;
        }
    }
    return Corvalux::Errors::InvalidSecurityResult(location);
}

}  // namespace Security
