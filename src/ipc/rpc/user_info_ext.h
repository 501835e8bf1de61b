#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/core/security/token.h>
#include <corvalux/ipc/rpc/user_info.h>

namespace Connectivity {

/// What a host knows of a logon beyond its token. A remote call has an empty one.
struct LogonRecord {
    /// A low byte other than 0 makes the user an administrator whatever the token says. The high byte is the second
    /// flag.
    std::uint16_t flags = 0;
};

/// Answers the questions about a user from a token, which must not be empty.
class UserInfoExt final : public Core::UserInfo {
public:
    UserInfoExt(Security::Token token, LogonRecord logon);

    Common::Error GetFirstText(std::u16string& userName) const override;
    Common::Error GetSecondText(std::u16string& fullName) const override;
    Common::Error GetFlagBit1(bool& isProcess) const override;
    Common::Error GetFlagBit3(bool& isAdministrator) const override;
    Common::Error GetSecondFlag(bool& flag) const override;
    Common::Error GetFlagBit5(bool& isPrivileged) const override;
    Common::Error IsMemberOf(Security::GroupId group, bool& isMember) const override;
    void CopyToken(Security::Token& token) const override { token = token_; }
    std::unique_ptr<Core::UserInfo> Clone() const override;

private:
    const Security::Token token_;
    const LogonRecord logon_;
};

}  // namespace Connectivity
