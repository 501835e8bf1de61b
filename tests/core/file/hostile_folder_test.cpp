// Root backs up and restores in a folder that another account may write, and that account changes the entry in the
// middle: at the beginning of a chunk, which is the point where a real one would have to win a race.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "base/file_step.h"
#include "chunk_store.h"
#include "local_dir_fixture.h"

namespace Testing {
namespace {

Chunk Data(const std::string& bytes) {
    return {ChunkType::Data, bytes};
}

/// Owner, mode and contents of each entry.
using Snapshot = std::map<std::string, std::tuple<uid_t, mode_t, std::string>>;

Snapshot SnapshotOf(const std::string& folder) {
    Snapshot snapshot;
    for (const std::string& name : NamesIn(folder)) {
        const struct stat status = StatusOf(folder + '/' + name);
        snapshot[name] = {status.st_uid, status.st_mode, S_ISREG(status.st_mode) ? ReadFile(folder + '/' + name) : ""};
    }
    return snapshot;
}

class HostileFolder : public LocalDirTest {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("to have another account change the folder");
        ASSERT_EQ(chmod(temp.Path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(outside.Path().c_str(), 0755), 0);
        WriteFile(outside / "file", "precious");
        WriteFile(outside / "program", "the other account's");
        ASSERT_EQ(chmod((outside / "program").c_str(), 0755), 0);
        ASSERT_EQ(chown((outside / "program").c_str(), kNobody, kNobody), 0);
        before = SnapshotOf(outside.Path());
    }

    /// Runs `change` as `nobody`; it gives whether it could make its change.
    static void AsTheOtherAccount(const std::function<bool()>& change) {
        Process child([&] {
            BecomeNobody();
            return change() ? 0 : 1;
        });
        EXPECT_EQ(child.Wait(), 0) << "the other account could not change the folder";
    }

    /// Puts a hard link to its own program, which lies outside, in place of the entry, or at its name if a new file is
    /// still being written beside it.
    std::function<bool()> LinkToProgram(const std::string& name) const {
        return [this, name] {
            const std::string path = temp / name;
            return (unlink(path.c_str()) == 0 || rmdir(path.c_str()) == 0 || errno == ENOENT) &&
                   link((outside / "program").c_str(), path.c_str()) == 0;
        };
    }

    void TearDown() override { Common::Testing::SetFileStepHook(nullptr); }

    /// Runs `change` as the other account once, just before the file layer's step `step` on `name`.
    static void Before(Common::FileStep step, const std::string& name, std::function<bool()> change) {
        Common::Testing::SetFileStepHook([=, done = false](Common::FileStep now, int, const char* at) mutable {
            if (!done && now == step && name == at) {
                done = true;
                AsTheOtherAccount(change);
            }
        });
    }

    TempDir outside;
    Snapshot before;
};

using DirOperation = std::function<void(rio_dir&)>;

/// What may be done to `name`; each leaves its outcome in the directory's error.
std::vector<std::pair<const char*, DirOperation>> OperationsOn(const std::u16string& name) {
    return {
        {"SetUnixOwner", [=](rio_dir& dir) { dir.SetUnixOwner(name.c_str(), kNobody, kNobody); }},
        {"SetUnixPermissions", [=](rio_dir& dir) { dir.SetUnixPermissions(name.c_str(), 0666); }},
        {"OpenWrite", [=](rio_dir& dir) { dir.OpenWrite(name.c_str(), true); }},
        {"OpenReadWrite", [=](rio_dir& dir) { dir.OpenReadWrite(name.c_str(), true); }},
        {"OpenRead", [=](rio_dir& dir) { dir.OpenRead(name.c_str(), true); }},
        {"Create", [=](rio_dir& dir) { dir.Create(name.c_str(), false); }},
        {"Remove", [=](rio_dir& dir) { dir.Remove(name.c_str()); }},
        {"Rename", [=](rio_dir& dir) { dir.Rename(name.c_str(), u"taken"); }},
    };
}

TEST_F(HostileFolder, AFolderOnTheWayThatBecomesALinkOfTheOtherAccountLeadsNowhere) {
    ASSERT_EQ(mkdir((temp / "sub").c_str(), 0777), 0);
    for (const auto& [what, operation] : OperationsOn(u"sub/file")) {
        SCOPED_TRACE(what);
        WriteFile(temp / "sub/file", "ours");
        Before(Common::FileStep::Walk, "sub", [this] {
            return rename((temp / "sub").c_str(), (temp / "old").c_str()) == 0 &&
                   symlink(outside.Path().c_str(), (temp / "sub").c_str()) == 0;
        });
        operation(*dir);
        EXPECT_TRUE(dir->TakeError()) << "the operation went through the other account's link";
        EXPECT_EQ(SnapshotOf(outside.Path()), before);
        ASSERT_EQ(unlink((temp / "sub").c_str()), 0);
        ASSERT_EQ(rename((temp / "old").c_str(), (temp / "sub").c_str()), 0);
    }
}

TEST_F(HostileFolder, ALinkOfRootOrOfTheFolderOwnerIsStillAWay) {
    ASSERT_EQ(symlink(outside.Path().c_str(), (temp / "roots").c_str()), 0);
    EXPECT_TRUE(dir->OpenRead(u"roots/file", true)) << Describe(dir->GetError());
    EXPECT_OK(dir->TakeError());

    const std::string owned = temp / "owned";
    ASSERT_EQ(mkdir(owned.c_str(), 0755), 0);
    ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0);
    AsTheOtherAccount([&] { return symlink(outside.Path().c_str(), (owned + "/link").c_str()) == 0; });
    EXPECT_TRUE(dir->OpenRead(u"owned/link/file", true)) << Describe(dir->GetError());
}

TEST_F(HostileFolder, AnEntryReplacedBeforeItsOpenIsNeitherWaitedForNorFollowed) {
    const struct {
        const char* what;
        std::function<bool(const std::string& path)> plant;
    } plants[] = {
        {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }},
        {"a link to outside",
         [this](const std::string& path) { return symlink((outside / "file").c_str(), path.c_str()) == 0; }},
    };
    // An open that waits for a FIFO's other end fails the test here, not by a hang.
    alarm(10);
    for (const Common::FileStep moment : {Common::FileStep::Look, Common::FileStep::Open}) {
        for (const auto& plant : plants) {
            for (const auto& [what, operation] : OperationsOn(u"file")) {
                // The others act on the entry at the name, whatever it is, as they should.
                if (!std::string_view(what).starts_with("Open") && std::string_view(what) != "Create") {
                    continue;
                }
                SCOPED_TRACE(std::string(plant.what) + " before " + what +
                             (moment == Common::FileStep::Look ? " looks" : " opens"));
                WriteFile(temp / "file", "ours");
                Before(moment, "file", [&] {
                    const std::string path = temp / "file";
                    return unlink(path.c_str()) == 0 && plant.plant(path);
                });
                operation(*dir);
                EXPECT_TRUE(dir->TakeError());
                EXPECT_EQ(SnapshotOf(outside.Path()), before);
                ASSERT_EQ(unlink((temp / "file").c_str()), 0);
            }
        }
    }
    alarm(0);
}

TEST_F(HostileFolder, RestoreChangesNothingButWhatItMade) {
    const struct {
        const char* what;
        std::string name;
        /// The first makes the entry; the other account changes the folder after it.
        Chunks chunks;
        std::function<bool()> change;
        Errors::Entry failure = Errors::FileExists;
    } cases[] = {
        {"a set-user program becomes a link to the other account's",
         "program",
         {Data("x"), ItemChunk(EntryType::File, 0, 0, 04755)},
         LinkToProgram("program")},
        {"a node becomes such a link", "node", {ItemChunk(EntryType::Fifo, 0, 0, 0640)}, LinkToProgram("node")},
        {"a set-group directory becomes such a link",
         "directory",
         {{ChunkType::DosAttributes, LittleEndian(0x10, 4)}, ItemChunk(EntryType::Directory, 0, 0, 02755)},
         LinkToProgram("directory")},
        {"a file becomes the other account's FIFO",
         "fifo",
         {Data("x"), ItemChunk(EntryType::File, 0, 0, 0644)},
         [this] {
             return (rename((temp / "fifo").c_str(), (temp / "moved").c_str()) == 0 || errno == ENOENT) &&
                    mkfifo((temp / "fifo").c_str(), 0600) == 0;
         }},
        {"the folder of a file that then fails becomes a link to outside",
         "folder/file",
         {Data("x"), {ChunkType::ExtendedAttributes, XattrRecord("nonsense.a", "b")}},
         [this] {
             return rename((temp / "folder").c_str(), (temp / "old").c_str()) == 0 &&
                    symlink(outside.Path().c_str(), (temp / "folder").c_str()) == 0;
         },
         Errors::OperationNotSupported},
    };
    ASSERT_EQ(mkdir((temp / "folder").c_str(), 0777), 0);
    ASSERT_EQ(chmod((temp / "folder").c_str(), 0777), 0);

    for (const auto& restore : cases) {
        SCOPED_TRACE(restore.what);
        ChunkStore store(restore.chunks);
        store.chunks.insert(store.chunks.begin() + 1, {ChunkType::Reserved, ""});
        store.onChunk = [&](ChunkType type) {
            if (type == ChunkType::Reserved) {
                AsTheOtherAccount(restore.change);
            }
            return Common::Error();
        };
        const Common::Error error = store.Restore(*dir, NativeToUnicode(restore.name.c_str()).c_str());
        EXPECT_CODE(error.Cause(), restore.failure.code) << "with the other account's entry in place";
        EXPECT_EQ(SnapshotOf(outside.Path()), before);
    }
    EXPECT_EQ(StatusOf(temp / "fifo").st_uid, kNobody);
    EXPECT_EQ(StatusOf(temp / "fifo").st_mode, S_IFIFO | 0600U);
    // What the failed restore made went where it was made.
    EXPECT_EQ(NamesIn(temp / "old"), Names{});
}

TEST_F(HostileFolder, RestoreOverASecondNameOfAFileOutsideReplacesTheName) {
    AsTheOtherAccount([this] { return link((outside / "program").c_str(), (temp / "program").c_str()) == 0; });
    ASSERT_EQ(StatusOf(temp / "program").st_nlink, 2U);

    ChunkStore store({Data("restored"), ItemChunk(EntryType::File, 0, 0, 04755)});
    EXPECT_OK(store.Restore(*dir, u"program"));

    EXPECT_EQ(SnapshotOf(outside.Path()), before) << "the file outside was filled or given away";
    const struct stat restored = StatusOf(temp / "program");
    EXPECT_EQ(restored.st_nlink, 1U);
    EXPECT_EQ(restored.st_uid, 0U);
    EXPECT_EQ(restored.st_mode, S_IFREG | 04755U);
    EXPECT_EQ(ReadFile(temp / "program"), "restored");
}

TEST_F(HostileFolder, RestoreGivesNothingAwayThatTheOtherAccountPutAtTheName) {
    // A file of its own, which it keeps open to write through afterwards.
    AsTheOtherAccount([this] {
        const std::string path = temp / "program";
        return creat(path.c_str(), 0666) >= 0 && chmod(path.c_str(), 0666) == 0;
    });
    const Common::UniqueFd kept(open((temp / "program").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(kept);
    EXPECT_OK(ChunkStore({Data("restored"), ItemChunk(EntryType::File, 0, 0, 04755)}).Restore(*dir, u"program"));
    struct stat theirs = {};
    ASSERT_EQ(fstat(kept.Get(), &theirs), 0);
    EXPECT_EQ(theirs.st_uid, kNobody);
    EXPECT_EQ(theirs.st_mode, S_IFREG | 0666U);
    EXPECT_EQ(theirs.st_size, 0) << "the restore wrote into the other account's file";
    EXPECT_EQ(StatusOf(temp / "program").st_mode, S_IFREG | 04755U);
    EXPECT_EQ(ReadFile(temp / "program"), "restored");

    // A directory of its own is not adopted either.
    AsTheOtherAccount([this] {
        const std::string path = temp / "directory";
        return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
    });
    const Common::Error error =
        ChunkStore({{ChunkType::DosAttributes, LittleEndian(0x10, 4)}, ItemChunk(EntryType::Directory, 0, 0, 0755)})
            .Restore(*dir, u"directory");
    EXPECT_CODE(error.Cause(), Errors::FileAccessDenied.code);
    EXPECT_EQ(StatusOf(temp / "directory").st_uid, kNobody);
    EXPECT_EQ(PermissionsOf(temp / "directory"), 0777U);
}

TEST_F(HostileFolder, RestoreGoesIntoTheFolderItWasGivenWhateverTakesItsName) {
    ASSERT_EQ(mkdir((temp / "dest").c_str(), 0755), 0);
    const std::unique_ptr<rio_dir> dest = OpenPath(temp / "dest");
    AsTheOtherAccount([this] {
        return rename((temp / "dest").c_str(), (temp / "old").c_str()) == 0 &&
               symlink(outside.Path().c_str(), (temp / "dest").c_str()) == 0;
    });
    for (const char16_t* name : {u"file", u"new"}) {
        EXPECT_OK(ChunkStore({Data("restored"), ItemChunk(EntryType::File, 0, 0, 0600)}).Restore(*dest, name));
    }
    EXPECT_EQ(SnapshotOf(outside.Path()), before);
    EXPECT_EQ(NamesIn(temp / "old"), (Names{"file", "new"}));
}

TEST_F(HostileFolder, BackupOpensNoFifoThatIsPutInPlaceOfAFile) {
    WriteFile(temp / "file", "data");
    Common::UniqueFd holder;
    const Common::UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ChunkStore store;
    // Once the data is read, before the rest is.
    store.onChunk = [&](ChunkType type) {
        if (type == ChunkType::ExtendedAttributes) {
            AsTheOtherAccount([this] {
                return rename((temp / "file").c_str(), (temp / "moved").c_str()) == 0 &&
                       mkfifo((temp / "file").c_str(), 0666) == 0;
            });
            // With a writer, an open does not block: it shows as an event in place of a hang.
            holder.Reset(open((temp / "file").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            EXPECT_GE(inotify_add_watch(watch.Get(), (temp / "file").c_str(), IN_OPEN), 0);
        }
        return Common::Error();
    };
    EXPECT_OK(store.Backup(*dir, u"file"));
    ASSERT_TRUE(holder);

    inotify_event event = {};
    EXPECT_EQ(read(watch.Get(), &event, sizeof event), -1) << "the backup opened the FIFO";
    EXPECT_EQ(errno, EAGAIN);
    const auto data = std::find_if(store.chunks.begin(), store.chunks.end(),
                                   [](const Chunk& chunk) { return chunk.type == ChunkType::Data; });
    ASSERT_NE(data, store.chunks.end());
    EXPECT_EQ(data->payload, "data");
}

}  // namespace
}  // namespace Testing
