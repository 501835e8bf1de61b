#pragma once

#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>

namespace Core {

/// The user as whom a call's session logged in. The server has checked this, unlike the call's properties.
/// It never changes, so any thread may ask. Only IsMemberOf can fail.
class UserInfo : Common::NonCopyable {
public:
    virtual ~UserInfo() = default;

    /// Token::UserName.
    virtual Common::Error GetFirstText(std::u16string& userName) const = 0;
    /// Token::FullName.
    virtual Common::Error GetSecondText(std::u16string& fullName) const = 0;
    /// TokenFlag::Process: the token is the server process's own.
    virtual Common::Error GetFlagBit1(bool& isProcess) const = 0;
    /// TokenFlag::Administrator.
    virtual Common::Error GetFlagBit3(bool& isAdministrator) const = 0;
    /// A flag of the logon, whose meaning is the host's. False for every remote call.
    virtual Common::Error GetSecondFlag(bool& flag) const = 0;
    /// TokenFlag::Privileged.
    virtual Common::Error GetFlagBit5(bool& isPrivileged) const = 0;

    /// A failure of the security core leaves `isMember` as it was.
    virtual Common::Error IsMemberOf(Security::GroupId group, bool& isMember) const = 0;
    virtual void CopyToken(Security::Token& token) const = 0;
    /// A copy that stays valid after the call has ended.
    virtual std::unique_ptr<UserInfo> Clone() const = 0;
};

}  // namespace Core
