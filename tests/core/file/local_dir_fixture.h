#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/dir.h>
#include <corvalux/core/file/name_codec.h>

#include "support/errors.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace Testing {

namespace Errors = Corvalux::Errors;

inline std::unique_ptr<rio_dir> OpenPath(const std::string& path) {
    return OpenCurrentDirectory()->OpenDir(NativeToUnicode(path.c_str()).c_str());
}

/// All zeros if nothing is there.
inline struct stat StatusOf(const std::string& path) {
    struct stat status = {};
    lstat(path.c_str(), &status);
    return status;
}

inline mode_t PermissionsOf(const std::string& path) {
    return StatusOf(path).st_mode & ALLPERMS;
}

using Names = std::set<std::string>;

inline Names NamesIn(const std::string& path) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.insert(entry.path().filename());
    }
    return names;
}

/// The errno value that is the error's cause.
inline int ErrnoOf(const Common::Error& error) {
    const Common::Error cause = error.Cause();
    return cause.Code() == Common::kPosixErrorCode ? static_cast<int>(cause.Head()->GetNumber("code")) : -1;
}

/// From now on the kernel answers this thread's every use of the system call with the errno value.
inline bool FailSystemCall(std::uint32_t number, std::uint32_t errorNumber) {
    sock_filter steps[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | errorNumber),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{std::size(steps), steps};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

/// While it lives, no file can grow beyond `bytes`.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }

private:
    rlimit before_{};
};

/// An empty folder, as a path and as a directory object.
class LocalDirTest : public testing::Test {
protected:
    LocalDirTest() { umask(022); }

    /// Runs expectations in a child process that `prepare` has changed for good. If it could not, the test is skipped
    /// for want of `need`.
    static void InChildProcess(const char* need, const std::function<bool()>& prepare,
                               const std::function<void()>& expectations) {
        constexpr int kUnprepared = 77;
        Process child([&] {
            if (!prepare()) {
                return kUnprepared;
            }
            expectations();
            return HasFailure() ? 1 : 0;
        });
        const std::string output = child.ReadAll();
        const int exitCode = child.Wait();
        if (exitCode == kUnprepared) {
            GTEST_SKIP() << "needs " << need;
        }
        EXPECT_EQ(exitCode, 0) << output;
    }

    /// Runs expectations in a child process that has no privileges and owns the folder.
    void AsOrdinaryUser(const std::function<void()>& expectations) {
        const auto dropPrivileges = [&] {
            if (geteuid() == 0) {
                EXPECT_EQ(chown(temp.Path().c_str(), kNobody, kNobody), 0);
                BecomeNobody();
            }
            return true;
        };
        InChildProcess("an ordinary user", dropPrivileges, expectations);
    }

    TempDir temp;
    const std::unique_ptr<rio_dir> dir = OpenPath(temp.Path());
};

}  // namespace Testing
