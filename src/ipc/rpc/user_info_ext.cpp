#include "ipc/rpc/user_info_ext.h"

#include <utility>

#include "base/catch_error.h"

namespace Connectivity {
namespace {

constexpr std::uint16_t kFirstFlag = 0x00FF;
constexpr std::uint16_t kSecondFlag = 0xFF00;

}  // namespace

UserInfoExt::UserInfoExt(Security::Token token, LogonRecord logon) : token_(std::move(token)), logon_(logon) {}

Common::Error UserInfoExt::GetFirstText(std::u16string& userName) const {
    userName = token_.UserName();
    return Common::Success;
}

Common::Error UserInfoExt::GetSecondText(std::u16string& fullName) const {
    fullName = token_.FullName();
    return Common::Success;
}

Common::Error UserInfoExt::GetFlagBit1(bool& isProcess) const {
    isProcess = token_.Has(Security::TokenFlag::Process);
    return Common::Success;
}

Common::Error UserInfoExt::GetFlagBit3(bool& isAdministrator) const {
    isAdministrator = (logon_.flags & kFirstFlag) != 0 || token_.Has(Security::TokenFlag::Administrator);
    return Common::Success;
}

Common::Error UserInfoExt::GetSecondFlag(bool& flag) const {
    flag = (logon_.flags & kSecondFlag) != 0;
    return Common::Success;
}

Common::Error UserInfoExt::GetFlagBit5(bool& isPrivileged) const {
    isPrivileged = (logon_.flags & kFirstFlag) != 0 || token_.Has(Security::TokenFlag::Privileged);
    return Common::Success;
}

Common::Error UserInfoExt::IsMemberOf(Security::GroupId group, bool& isMember) const {
    return Common::CatchError(Common::Here(), [&] { isMember = token_.CheckGroupMembership(group); });
}

std::unique_ptr<Core::UserInfo> UserInfoExt::Clone() const {
    return std::make_unique<UserInfoExt>(token_, logon_);
}

}  // namespace Connectivity
