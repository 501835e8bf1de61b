// What the file layer does on a disk that is full, or on a file system that lacks a feature.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>

#include <cstddef>

#include "chunk_store.h"
#include "local_dir_fixture.h"
#include "support/small_disk.h"

namespace Testing {
namespace {

using Medium = LocalDirTest;

constexpr std::size_t kDiskSize = kSmallDiskSize;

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

TEST_F(Medium, ARestoreThatFailsOverAFileLeavesItWholeAndNothingBeside) {
    const struct {
        const char* what;
        std::function<bool(const std::string& folder)> fail;
        Errors::Entry expected;
    } cases[] = {
        {"a full disk", [](const std::string& folder) { return FillDisk(folder, "filler"); }, Errors::DiskFull},
        {"a read-only file system", MakeReadOnly, Errors::FileReadOnly},
    };
    for (const auto& disk : cases) {
        SCOPED_TRACE(disk.what);
        InChildProcess(
            "a mount namespace", [&] { return MountSmallDisk(temp.Path()); },
            [&] {
                const std::unique_ptr<rio_dir> dir = OpenPath(temp.Path());
                WriteFile(temp / "file", "old");
                ASSERT_TRUE(disk.fail(temp.Path()));
                const Names before = NamesIn(temp.Path());
                const Common::Error error =
                    ChunkStore({{ChunkType::Data, std::string(4096, 'n')}}).Restore(*dir, u"file");
                EXPECT_CODE(error.Cause(), disk.expected.code);
                EXPECT_EQ(ReadFile(temp / "file"), "old");
                EXPECT_EQ(NamesIn(temp.Path()), before);
            });
    }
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
        return FailSystemCall(SYS_flistxattr, EOPNOTSUPP) && FailSystemCall(SYS_fsetxattr, EOPNOTSUPP);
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

TEST_F(Medium, ABackupFailsWhenTheAttributesCannotBeListed) {
    // The failure is "not supported" unless errno says more.
    const struct {
        int errorNumber;
        Errors::Entry expected;
    } cases[] = {{EIO, Errors::OperationNotSupported}, {ENOMEM, Errors::NotEnoughMemory}};
    WriteFile(temp / "file", "");
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.errorNumber);
        InChildProcess(
            "seccomp", [&] { return FailSystemCall(SYS_flistxattr, failure.errorNumber); },
            [&] {
                ChunkStore store;
                const Common::Error error = store.Backup(*dir, u"file");
                ASSERT_CODE(error, failure.expected.code);
                EXPECT_STREQ(error.Head()->Location().function, "GetXAttrNameList");
            });
    }
}

}  // namespace
}  // namespace Testing
