#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace Testing {

/// The exit code of a child that could not be given an /etc of its own.
inline constexpr int kNoPrivateEtc = 77;

/// Puts `folder` in the place of /etc for this process alone, so that it may change machine settings. False where
/// the system does not allow that.
inline bool MountOverEtc(const std::string& folder) {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(folder.c_str(), "/etc", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace Testing
