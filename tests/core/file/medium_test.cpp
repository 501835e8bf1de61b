// What the file layer does on a disk that is full, or on a file system that lacks a feature.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>

#include "chunk_store.h"
#include "local_dir_fixture.h"
#include "support/small_disk.h"

namespace Testing {
namespace {

using Medium = LocalDirTest;

constexpr std::size_t kDiskSize = kSmallDiskSize;

/// From now on the kernel answers this thread's every use of the system call with the errno value.
bool FailSystemCall(std::uint32_t number, std::uint32_t errorNumber) {
    sock_filter steps[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | errorNumber),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{std::size(steps), steps};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(Medium, ADiskThatFillsUpFailsTheRestoreAndGetsItsRoomBack) {
    const auto expectations = [&] {
        // A directory holds the folder that it found when it was made, and the small disk came later.
        const std::unique_ptr<rio_dir> dir = OpenPath(temp.Path());
        const std::string tooMuch(kDiskSize + 1, 'd');
        const Common::Error error = ChunkStore({{ChunkType::Data, tooMuch}}).Restore(*dir, u"restored");
        EXPECT_CODE(error.Cause(), Errors::DiskFull.code);
        EXPECT_EQ(NamesIn(temp.Path()), Names{});

        const auto file = dir->Create(u"written", false);
        std::size_t done = 0;
        file->Write(tooMuch.data(), tooMuch.size(), &done);
        EXPECT_EQ(done, kDiskSize);
        EXPECT_OK(file->GetError());
        file->Write("x", 1);
        EXPECT_CODE(file->GetError(), Errors::DiskFull.code);
    };
    InChildProcess(
        "a mount namespace", [&] { return MountSmallDisk(temp.Path()); }, expectations);
}

// A network file system takes the writes, and finds out only later that it has no room for them.
TEST_F(Medium, ADiskThatProvesFullOnlyWhenFlushedFailsTheRestore) {
    const auto expectations = [&] {
        EXPECT_CODE(ChunkStore({{ChunkType::Data, "x"}}).Restore(*dir, u"file").Cause(), Errors::DiskFull.code);
        EXPECT_EQ(NamesIn(temp.Path()), Names{});
    };
    InChildProcess(
        "seccomp", [] { return FailSystemCall(SYS_fsync, ENOSPC); }, expectations);
}

TEST_F(Medium, WithoutExtendedAttributesOnlyTheIndispensableOnesFail) {
    const auto withoutXattrs = [] {
        return FailSystemCall(SYS_llistxattr, EOPNOTSUPP) && FailSystemCall(SYS_fsetxattr, EOPNOTSUPP);
    };
    const auto restoreWith = [&](const char16_t* name, const std::string& records) {
        return ChunkStore({{ChunkType::Data, "x"}, {ChunkType::ExtendedAttributes, records}}).Restore(*dir, name);
    };
    InChildProcess("seccomp", withoutXattrs, [&] {
        EXPECT_OK(restoreWith(u"labelled", XattrRecord("security.selinux", "a") + XattrRecord("trusted.pfcache", "b")));
        for (const char* name : {"user.note", "security.capability"}) {
            EXPECT_CODE(restoreWith(u"lost", XattrRecord(name, "c")).Cause(), Errors::OperationNotSupported.code);
        }
        ASSERT_EQ(NamesIn(temp.Path()), Names{"labelled"});

        ChunkStore store;
        ASSERT_OK(store.Backup(*dir, u"labelled", kBackupOnlyData));
        EXPECT_EQ(store.chunks.at(1).type, ChunkType::ExtendedAttributes);
        EXPECT_EQ(store.chunks.at(1).payload, "");
    });
}

}  // namespace
}  // namespace Testing
