#include "core/registry/file_accessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include <corvalux/base/text.h>

#include "read_lock_holder.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system_calls.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;
using Common::Registry::CommonFileAccessor;

constexpr std::uint32_t kNoSuchFile = 0x40011;

class KeyFileAccessor : public testing::Test {
protected:
    ~KeyFileAccessor() override { beforeLock = nullptr; }

    CommonFileAccessor Accessor() const {
        return {OpenCurrentDirectory()->OpenDir(Common::Utf8ToUtf16(folder_.Path()).c_str()), u"key"};
    }

    /// Runs `other` on a thread that has opened the key file, and waits for its lock, while a writer replaces the file.
    void ReplaceAheadOf(const std::function<void()>& other) {
        CommonFileAccessor writer = Accessor();
        std::unique_ptr<rio_file> locked;
        std::unique_ptr<ro_file> temp;
        ASSERT_OK(writer.LockExclusive(locked));
        ASSERT_OK(writer.CreateTemp(temp));
        temp->Write("new", 3);
        temp.reset();

        Inbox<bool> asked;
        beforeLock = [&](bool) { return asked.Put(true), 0; };
        const std::jthread thread(other);
        asked.Take();
        EXPECT_OK(writer.Commit());
        locked.reset();
    }

    const TempDir folder_;
    const std::string file_ = folder_ / "key";
    std::unique_ptr<ri_file> shared_;
    std::unique_ptr<rio_file> exclusive_;
};

TEST_F(KeyFileAccessor, OnlyAWriterCreatesTheFile) {
    CommonFileAccessor accessor = Accessor();
    EXPECT_CODE(accessor.LockShared(shared_), kNoSuchFile);
    EXPECT_FALSE(shared_);
    ASSERT_OK(accessor.LockExclusive(exclusive_));
    EXPECT_CODE(accessor.Commit(), kNoSuchFile);
    EXPECT_EQ(ReadFile(file_), "");
}

TEST_F(KeyFileAccessor, WriterThatWaitedGetsTheFileThatHasTheNameNow) {
    ReplaceAheadOf([this] { EXPECT_OK(Accessor().LockExclusive(exclusive_)); });
    ASSERT_TRUE(exclusive_);
    EXPECT_EQ(exclusive_->GetSize(), 3U);
}

TEST_F(KeyFileAccessor, RemovalIsNotUndoneByAWriteBackUnderWay) {
    ReplaceAheadOf([this] { EXPECT_OK(Accessor().Remove()); });
    EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

TEST_F(KeyFileAccessor, AReadLockHeldElsewhereStallsAWriterOnlyForTheBound) {
    WriteFile(file_, "");
    ReadLockHolder holder(file_);

    // A writer that waits for good fails the test here, not by a hang.
    alarm(10);
    CommonFileAccessor accessor(OpenCurrentDirectory()->OpenDir(Common::Utf8ToUtf16(folder_.Path()).c_str()), u"key",
                                std::chrono::milliseconds(50));
    EXPECT_CODE(accessor.LockExclusive(exclusive_), 0x40017);
    EXPECT_OK(accessor.LockShared(shared_)) << "a reader waits for no reader";
    shared_.reset();
    alarm(0);

    holder.Release();
    EXPECT_OK(accessor.LockExclusive(exclusive_));
}

TEST_F(KeyFileAccessor, WorksWhereThereAreNoLocks) {
    beforeLock = [](bool) { return EOPNOTSUPP; };
    EXPECT_OK(Accessor().LockExclusive(exclusive_));
    EXPECT_OK(Accessor().LockShared(shared_));
    EXPECT_FALSE(shared_->HasError());
}

TEST_F(KeyFileAccessor, TemporaryFileHasOneWriterAtATime) {
    WriteFile(file_ + ".tmp", "stale");
    std::unique_ptr<ro_file> first;
    std::unique_ptr<ro_file> second;
    ASSERT_OK(Accessor().CreateTemp(first));
    EXPECT_EQ(first->GetSize(), 0U);
    EXPECT_CODE(Accessor().CreateTemp(second), 0x40014);

    // A killed writer may lose its lock on the key file a moment before that on the temporary file.
    ASSERT_OK(Accessor().LockExclusive(exclusive_));
    EXPECT_OK(Accessor().CreateTemp(second));
}

TEST_F(KeyFileAccessor, TemporaryFileIsMadeAnewWhateverStandsAtItsName) {
    const TempDir outside;
    const std::string target = outside / "target";
    const std::string temp = file_ + ".tmp";
    const struct {
        const char* planted;
        std::function<void()> plant;
    } cases[] = {
        {"link", [&] { WriteFile(target, "kept"), fs::create_symlink(target, temp); }},
        {"link that leads nowhere", [&] { fs::create_symlink(target, temp); }},
        {"hard link", [&] { WriteFile(target, "kept"), fs::create_hard_link(target, temp); }},
        {"pipe", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0); }},
    };
    for (const auto& planting : cases) {
        SCOPED_TRACE(planting.planted);
        planting.plant();
        const bool hadTarget = fs::exists(target);
        std::unique_ptr<ro_file> created;
        ASSERT_OK(Accessor().CreateTemp(created));
        created->Write("new", 3);
        created.reset();

        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp)));
        EXPECT_EQ(ReadFile(temp), "new");
        if (hadTarget) {
            EXPECT_EQ(ReadFile(target), "kept");
            EXPECT_EQ(fs::hard_link_count(target), 1U);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
        fs::remove(temp);
        fs::remove(target);
    }
}

}  // namespace
}  // namespace Testing
