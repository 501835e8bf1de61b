#include "platform/security/thread_identity.h"

#include <cerrno>
#include <string>

#include "base/catch_error.h"
#include "base/immortal.h"

namespace Platform {
namespace {

/// What is known of the process's own identity. A host may change that at any time, so it is never taken on trust:
/// a thread that is not switched reads its own credentials afresh.
class ProcessIdentity {
public:
    /// Called by a switched thread before it can start another.
    void NoteSwitchFrom(std::shared_ptr<const Credentials> own) noexcept {
        const Common::MutexLock lock(mutex_);
        lastSwitchedFrom_.swap(own);
    }

    /// The way back for a thread that has inherited a switched identity; null until some thread has switched.
    std::shared_ptr<const Credentials> LastSwitchedFrom() {
        const Common::MutexLock lock(mutex_);
        return lastSwitchedFrom_;
    }

    TokenRef TokenFor(const Identity& own) {
        {
            const Common::MutexLock lock(mutex_);
            if (token_ && token_->GetIdentity() == own) {
                return token_;
            }
        }
        TokenRef token =
            TokenObject::Create(AccountOf(own), TokenObject::Origin::Process, Security::TokenMode::Delegable);
        const Common::MutexLock lock(mutex_);
        token_ = token;
        return token;
    }

private:
    Common::Mutex mutex_;
    std::shared_ptr<const Credentials> lastSwitchedFrom_ GUARDED_BY(mutex_);
    TokenRef token_ GUARDED_BY(mutex_);
};

ProcessIdentity& TheProcess() {
    static Common::Immortal<ProcessIdentity> process;
    return *process;
}

Common::Error CannotActAs(const Identity& identity, int errnum, const Common::ErrorLocation& location) {
    const std::string text =
        "Cannot act as user " + std::to_string(identity.Uid()) + " with group " + std::to_string(identity.Gid()) + ".";
    return Common::Error(Security::CoreErrors::kSwitchFailed, text.c_str(), location).WithErrno(errnum);
}

}  // namespace

ThreadIdentity::ThreadIdentity() : own_(TheProcess().LastSwitchedFrom()) {
    if (own_ && !Credentials::ThreadIsSwitched()) {
        own_.reset();
    }
}

Common::Error ThreadIdentity::Impersonate(const TokenObject& token) {
    const TokenRef previous = ImpersonationToken();
    if (Common::Error error = Reset()) {
        return error;
    }
    Common::Error error = Common::CatchError(Common::Here(), [&] { return Switch(token); });
    if (error && previous && Common::CatchError(Common::Here(), [&] { return Switch(*previous); })) {
        AbortOnLostIdentity();
    }
    return error;
}

Common::Error ThreadIdentity::Switch(const TokenObject& token) {
    if (token.StandsForProcess()) {
        token_ = &token;
        return Common::Success;
    }
    const Identity& target = token.GetIdentity();
    const auto own = std::make_shared<Credentials>(Credentials::Read());
    if (const Identity self = own->GetIdentity(); self != target) {
        const int failure = own->SwitchTo(target);
        // Without the right to change its groups, a process is still the user that it runs as.
        const bool isSelf = failure == EPERM && self.Uid() == target.Uid() && self.Gid() == target.Gid();
        if (failure == 0) {
            own_ = own;
            TheProcess().NoteSwitchFrom(own);
        } else if (!isSelf) {
            return CannotActAs(target, failure, Common::Here());
        }
    }
    token_ = &token;
    return Common::Success;
}

Common::Error ThreadIdentity::Reset() {
    if (own_) {
        if (const int failure = own_->Restore()) {
            return CannotActAs(own_->GetIdentity(), failure, Common::Here());
        }
        own_.reset();
    }
    token_.reset();
    return Common::Success;
}

TokenRef ThreadIdentity::ImpersonationToken() {
    if (own_ && !token_) {
        token_ = TokenObject::Create(AccountOf(Credentials::Read().GetIdentity()), TokenObject::Origin::Credentials,
                                     Security::TokenMode::Local);
    }
    return token_;
}

TokenRef ThreadIdentity::ProcessToken() const {
    return TheProcess().TokenFor(own_ ? own_->GetIdentity() : Credentials::Read().GetIdentity());
}

}  // namespace Platform
