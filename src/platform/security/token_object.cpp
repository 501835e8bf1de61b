#include "platform/security/token_object.h"

#include <corvalux/base/error.h>

#include "platform/security/seal.h"

namespace Platform {
namespace {

using Security::TokenFlag;

constexpr std::uint32_t FlagIf(bool condition, TokenFlag flag) {
    return condition ? static_cast<std::uint32_t>(flag) : 0;
}

}  // namespace

TokenRef TokenObject::Create(std::shared_ptr<const Account> account, Origin origin, Security::TokenMode mode) {
    return new TokenObject(std::move(account), origin, mode);
}

TokenObject::TokenObject(std::shared_ptr<const Account> account, Origin origin, Security::TokenMode mode)
    : account_(std::move(account)), mode_(mode) {
    const bool root = GetIdentity().Uid() == kRootUser;
    type = Security::kPosixTokenType;
    userName = account_->userName.c_str();
    fullName = account_->fullName.c_str();
    // A caller who happens to be the user that the process runs as does not get the Process flag. The flag never
    // changes, but the process's user may, and that caller's calls would then run unswitched as somebody else.
    flags = FlagIf(origin == Origin::ExternalForm, TokenFlag::External) |
            FlagIf(origin == Origin::Process, TokenFlag::Process) | FlagIf(root, TokenFlag::Administrator) |
            FlagIf(root || GetIdentity().IsMemberOf(kRootGroup), TokenFlag::Privileged);
}

const TokenObject& TokenObject::FromHandle(Security::TokenHandle handle) {
    if (handle == nullptr) {
        throw Common::Error(Security::CoreErrors::kInvalidArgument, "No token is given.", Common::Here());
    }
    return static_cast<const TokenObject&>(*handle);
}

bool TokenObject::StandsForProcess() const {
    return (flags & static_cast<std::uint32_t>(TokenFlag::Process)) != 0;
}

Common::ByteView TokenObject::ExternalForm() const {
    if (mode_ != Security::TokenMode::Delegable) {
        throw Common::Error(Security::CoreErrors::kNotDelegable, "The token may not leave this process.",
                            Common::Here());
    }
    const Common::MutexLock lock(mutex_);
    if (externalForm_.empty()) {
        externalForm_ = Seal({GetIdentity().Uid(), GetIdentity().Gid()});
    }
    return externalForm_;
}

}  // namespace Platform
