#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include <corvalux/base/unique_fd.h>

namespace Testing {

/// The size of the disk that MountSmallDisk makes.
inline constexpr std::size_t kSmallDiskSize = 1 << 17;

/// Moves this process into a mount namespace of its own: as root, or as the root of a new user namespace.
inline bool EnterOwnMountNamespace() {
    if (unshare(CLONE_NEWNS) == 0) {
        return true;
    }
    const std::string user = "0 " + std::to_string(geteuid()) + " 1";
    const std::string group = "0 " + std::to_string(getegid()) + " 1";
    const auto set = [](const char* path, const std::string& text) {
        const Common::UniqueFd file(open(path, O_WRONLY));
        return file && write(file.Get(), text.data(), text.size()) > 0;
    };
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && set("/proc/self/setgroups", "deny") &&
           set("/proc/self/uid_map", user) && set("/proc/self/gid_map", group);
}

/// Covers the folder with an empty file system of kSmallDiskSize bytes, which only this process sees. Call it in a
/// child process.
inline bool MountSmallDisk(const std::string& folder) {
    const std::string options = "size=" + std::to_string(kSmallDiskSize);
    return EnterOwnMountNamespace() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("small", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

/// Fills the small disk at `folder` with the file `name`, to the last byte.
inline bool FillDisk(const std::string& folder, const std::string& name) {
    const Common::UniqueFd file(open((folder + '/' + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    while (file && write(file.Get(), block.data(), block.size()) > 0) {
    }
    return file && write(file.Get(), "f", 1) < 0 && errno == ENOSPC;
}

/// Makes the small disk at `folder` read-only.
inline bool MakeReadOnly(const std::string& folder) {
    return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace Testing
