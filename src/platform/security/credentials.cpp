#include "platform/security/credentials.h"

#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <corvalux/base/safe_assert.h>

namespace Platform {
namespace {

constexpr std::size_t kUsualGroupCount = 32;

// A new thread gets its creator's credentials but none of its thread-local data, and its ids alone do not tell an
// inherited impersonation from a host that has called seteuid(). So the mark is put in the credentials themselves: a
// switched thread lists its own group this many times, which grants nothing, and which no user database does.
constexpr std::ptrdiff_t kMarkCount = 2;

std::vector<gid_t> GetGroups() {
    for (std::vector<gid_t> groups(kUsualGroupCount);; groups.resize(groups.size() * 2)) {
        // It fails only for want of room.
        if (const int count = getgroups(static_cast<int>(groups.size()), groups.data()); count >= 0) {
            groups.resize(count);
            return groups;
        }
    }
}

bool SetGroups(const std::vector<gid_t>& groups) {
    return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

bool SetEffectiveGroup(gid_t gid) {
    return syscall(SYS_setresgid, kUnchangedId, gid, kUnchangedId) == 0;
}

bool SetEffectiveUser(uid_t uid) {
    return syscall(SYS_setresuid, kUnchangedId, uid, kUnchangedId) == 0;
}

bool CallWithCapabilities(long systemCall, __user_cap_data_struct* capabilities) {
    __user_cap_header_struct thisThread = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(systemCall, &thisThread, capabilities) == 0;
}

}  // namespace

Credentials Credentials::Read() {
    Credentials credentials;
    getresuid(&credentials.realUser_, &credentials.effectiveUser_, &credentials.savedUser_);
    credentials.effectiveGroup_ = getegid();
    credentials.groups_ = GetGroups();
    return credentials;
}

bool Credentials::ThreadIsSwitched() {
    const std::vector<gid_t> groups = GetGroups();
    return !groups.empty() && std::count(groups.begin(), groups.end(), getegid()) == kMarkCount;
}

int Credentials::SwitchTo(const Identity& target) {
    std::vector<gid_t> groups = target.Groups();
    groups.insert(groups.end(), kMarkCount - 1, target.Gid());

    if (!SaveCapabilities() || !SetGroups(groups)) {
        return errno;
    }
    // The user goes last, since it takes the right to change the groups with it.
    if (SetEffectiveGroup(target.Gid()) && SetEffectiveUser(target.Uid()) &&
        (target.Uid() == kRootUser || SetCapabilities(Effective::None))) {
        return 0;
    }
    const int failure = errno;
    if (Restore() != 0) {
        AbortOnLostIdentity();
    }
    return failure;
}

int Credentials::Restore() const {
    const bool regained = capabilities_ ? SetCapabilities(Effective::AllPermitted) : SetEffectiveUser(effectiveUser_);
    const bool restored = regained && SetEffectiveGroup(effectiveGroup_) && SetGroups(groups_) &&
                          (!capabilities_ || RestoreUserAndCapabilities());
    return restored ? 0 : errno;
}

bool Credentials::SaveCapabilities() {
    if (effectiveUser_ == kRootUser && realUser_ != kRootUser && savedUser_ != kRootUser) {
        errno = EPERM;  // Giving up the only root id would be for good.
        return false;
    }
    if (effectiveUser_ == kRootUser && (prctl(PR_GET_SECUREBITS) & SECBIT_NO_SETUID_FIXUP) == 0) {
        return true;
    }
    return CallWithCapabilities(SYS_capget, capabilities_.emplace().data());
}

bool Credentials::SetCapabilities(Effective effective) const {
    if (!capabilities_) {
        return true;
    }
    Capabilities wanted = *capabilities_;
    if (effective != Effective::AsSaved) {
        for (__user_cap_data_struct& word : wanted) {
            word.effective = effective == Effective::AllPermitted ? word.permitted : 0;
        }
    }
    return CallWithCapabilities(SYS_capset, wanted.data());
}

bool Credentials::RestoreUserAndCapabilities() const {
    // A thread that has acted as root would otherwise lose every capability as it stops being root.
    const auto keptBefore = static_cast<unsigned long>(prctl(PR_GET_KEEPCAPS));
    prctl(PR_SET_KEEPCAPS, 1UL);
    const bool restored = SetEffectiveUser(effectiveUser_);
    prctl(PR_SET_KEEPCAPS, keptBefore);
    return restored && SetCapabilities(Effective::AsSaved);
}

void AbortOnLostIdentity() {
    SAFE_ASSERT(!"fatal security violation");
    std::abort();
}

}  // namespace Platform
