#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <climits>

#include "chunk_store.h"
#include "local_dir_fixture.h"

namespace Testing {
namespace {

using namespace std::string_literals;
using Payloads = std::vector<std::pair<int, std::string>>;

bool SetXattr(const std::string& path, const char* name, const std::string& value) {
    return lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

void SetTime(const std::string& path, timespec time) {
    const timespec times[] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Backup : public LocalDirTest {
protected:
    /// The numbers and payloads of the chunks that do not depend on the file system.
    static Payloads CommonChunksOf(rio_dir& parent, const char16_t* name, std::uint32_t flags = 0) {
        ChunkStore store;
        EXPECT_OK(store.Backup(parent, name, flags));
        Payloads payloads;
        for (const Chunk& chunk : store.chunks) {
            if (chunk.type < ChunkType::ExtendedAttributes) {
                payloads.emplace_back(static_cast<int>(chunk.type), chunk.payload);
            }
        }
        return payloads;
    }

    static std::string HeaderOf(const std::string& path, EntryType kind, const std::string& extra = {}) {
        const struct stat status = StatusOf(path);
        return ItemChunk(kind, status.st_uid, status.st_gid, status.st_mode, extra).payload;
    }
};

TEST_F(Backup, WritesTheChunksOfAFileInOrderAndAsTheFlagsAsk) {
    const std::string data(40000, 'd');
    WriteFile(temp / "file", data);
    SetTime(temp / "file", {1, 5'000'000});
    const std::string attributes = LittleEndian(0, 4);
    const std::string times = LittleEndian(1005, 8) + LittleEndian(0, 8);
    const std::string header = HeaderOf(temp / "file", EntryType::File);

    EXPECT_EQ(CommonChunksOf(*dir, u"file"), (Payloads{{1, attributes}, {4, data}, {5, times}, {6, header}}));
    EXPECT_EQ(CommonChunksOf(*dir, u"file", kBackupWithoutData), (Payloads{{1, attributes}, {5, times}, {6, header}}));
    EXPECT_EQ(CommonChunksOf(*dir, u"file", kBackupOnlyData), (Payloads{{4, data}}));

    RecordingCallback callback;
    ChunkStore store;
    store.callback = &callback;
    EXPECT_OK(store.Backup(*dir, u"file"));
    EXPECT_EQ(callback.progress, (std::vector<std::uint64_t>{16384, 32768, 40000}));
}

TEST_F(Backup, DescribesDirectoriesLinksAndDevicesInTheItemHeader) {
    EXPECT_EQ(CommonChunksOf(*dir, nullptr),
              (Payloads{{1, LittleEndian(0x10, 4)}, {6, HeaderOf(temp.Path(), EntryType::Directory)}}));

    dir->CreateSymLink(u"link", u"a\uF8FF");
    EXPECT_EQ(CommonChunksOf(*dir, u"link").back().second,
              HeaderOf(temp / "link", EntryType::SymLink, "\2\0a\0\xFF\xF8\0\0"s));

    EXPECT_EQ(CommonChunksOf(*OpenPath("/dev"), u"null").back().second,
              HeaderOf("/dev/null", EntryType::CharacterDevice, LittleEndian(1, 4) + LittleEndian(3, 4)));
}

TEST_F(Backup, TakesExtendedAttributesAsTheyAreWhenTheirChunkBegins) {
    WriteFile(temp / "file", "");
    if (!SetXattr(temp / "file", "user.early", "")) {
        GTEST_SKIP() << "the file system has no extended attributes";
    }
    ChunkStore store;
    store.onChunk = [&](ChunkType type) {
        EXPECT_TRUE(type != ChunkType::ExtendedAttributes || SetXattr(temp / "file", "user.late", "\0\1"s));
        return Common::Error();
    };
    ASSERT_OK(store.Backup(*dir, u"file", kBackupOnlyData));
    ASSERT_GE(store.chunks.size(), 2U);
    EXPECT_EQ(store.chunks[0].type, ChunkType::Data);
    EXPECT_NE(store.chunks[1].payload.find(XattrRecord("user.early", "")), std::string::npos);
    EXPECT_NE(store.chunks[1].payload.find(XattrRecord("user.late", "\0\1"s)), std::string::npos);
}

TEST_F(Backup, EverythingItSaysOfAnEntryIsOfTheOneThatItOpened) {
    // What comes in the way once the entry is open, before its attributes and the rest are read.
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the file is removed", [&] { std::filesystem::remove(temp / "folder/file"); }},
        {"the file is replaced by another with its own attributes",
         [&] {
             std::filesystem::rename(temp / "folder/file", temp / "moved");
             WriteFile(temp / "folder/file", "another's, longer");
             SetXattr(temp / "folder/file", "user.origin", "another's");
         }},
        {"its folder is replaced by another",
         [&] {
             std::filesystem::rename(temp / "folder", temp / "moved");
             std::filesystem::create_directory(temp / "folder");
             WriteFile(temp / "folder/file", "another's, longer");
             SetXattr(temp / "folder/file", "user.origin", "another's");
         }},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.what);
        std::filesystem::remove_all(temp / "folder");
        std::filesystem::remove_all(temp / "moved");
        std::filesystem::create_directory(temp / "folder");
        WriteFile(temp / "folder/file", "ours");
        if (!SetXattr(temp / "folder/file", "user.origin", "ours")) {
            GTEST_SKIP() << "needs user attributes";
        }
        ChunkStore store;
        store.onChunk = [&](ChunkType type) {
            if (type == ChunkType::DosAttributes) {
                change.change();
            }
            return Common::Error();
        };
        ASSERT_OK(store.Backup(*dir->OpenDir(u"folder"), u"file"));
        const auto chunk = [&](ChunkType type) {
            for (const Chunk& found : store.chunks) {
                if (found.type == type) {
                    return found.payload;
                }
            }
            return std::string("none");
        };
        EXPECT_EQ(chunk(ChunkType::Data), "ours");
        EXPECT_EQ(chunk(ChunkType::ExtendedAttributes), XattrRecord("user.origin", "ours"));
    }
}

TEST_F(Backup, ReadsNoMoreOfAFileThanItHeldWhenItWasOpened) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> grow;
    } cases[] = {
        {"it grows", [](const std::string& path) { WriteFile(path, "0123456789" + std::string(100000, 'g')); }},
        {"it becomes huge and sparse",
         [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1LL << 40), 0); }},
    };
    for (const auto& growth : cases) {
        SCOPED_TRACE(growth.what);
        WriteFile(temp / "file", "0123456789");
        ChunkStore store;
        store.onChunk = [&](ChunkType type) {
            if (type == ChunkType::DosAttributes) {
                growth.grow(temp / "file");
            }
            return Common::Error();
        };
        ASSERT_OK(store.Backup(*dir, u"file"));
        ASSERT_GE(store.chunks.size(), 2U);
        EXPECT_EQ(store.chunks[1].type, ChunkType::Data);
        EXPECT_EQ(store.chunks[1].payload, "0123456789");
    }
}

TEST_F(Backup, ReachesAnEntryWhosePathIsLongerThanTheSystemAllows) {
    const std::string name(200, 'd');
    std::unique_ptr<rio_dir> deepest = dir->OpenDir(u".");
    std::size_t length = temp.Path().size();
    for (; length <= PATH_MAX; length += name.size() + 1) {
        deepest->CreateDir(NativeToUnicode(name.c_str()).c_str(), nullptr);
        ASSERT_OK(deepest->TakeError());
        deepest = deepest->OpenDir(NativeToUnicode(name.c_str()).c_str());
    }
    const std::unique_ptr<ro_file> file = deepest->Create(u"file", false);
    ASSERT_TRUE(file) << Describe(deepest->GetError());
    file->Write("deep", 4);
    ChunkStore store;
    ASSERT_OK(store.Backup(*deepest, u"file"));
    EXPECT_EQ(store.chunks.at(1).payload, "deep");

    ChunkStore restored(store.chunks);
    ASSERT_OK(restored.Restore(*deepest, u"copy"));
    EXPECT_TRUE(deepest->OpenRead(u"copy", true));
}

TEST_F(Backup, CancellingStopsItAndTheErrorNamesTheEntry) {
    WriteFile(temp / "file", std::string(40000, 'd'));
    RecordingCallback callback;
    callback.cancelAfter = 1;
    ChunkStore store;
    store.callback = &callback;

    const Common::Error error = store.Backup(*dir, u"file");
    ASSERT_CODE(error, Errors::BackupFailed.code);
    EXPECT_CODE(error.Cause(), Errors::FileOperationCanceled.code);
    EXPECT_EQ(UnicodeToNative(error.Head()->GetWideString("path")), temp / "");
    EXPECT_EQ(UnicodeToNative(error.Head()->GetWideString("name")), "file");
    EXPECT_EQ(store.chunks.back().payload.size(), 16384U);
}

TEST_F(Backup, FailsWithTheSinkInWhicheverChunk) {
    WriteFile(temp / "file", "data");
    SetXattr(temp / "file", "user.a", "b");
    ChunkStore whole;
    ASSERT_OK(whole.Backup(*dir, u"file"));
    for (const Chunk& failing : whole.chunks) {
        ChunkStore store;
        store.onChunk = [&](ChunkType type) {
            return type == failing.type ? Errors::DiskFull(Common::Here()) : Common::Success;
        };
        EXPECT_EQ(store.Backup(*dir, u"file").Contains(Errors::DiskFull.code), !failing.payload.empty());
    }

    BackupRequest withoutSink;
    dir->IOCTL(&withoutSink);
    EXPECT_CODE(dir->GetError().Cause(), Errors::FileWriteFailed.code);
}

/// Restores each directory before what is in it.
void CopyTree(rio_dir& from, rio_dir& to) {
    for (const auto entry = from.GetIterator(); !entry->HasError(); entry->Next()) {
        ChunkStore store;
        ASSERT_OK(store.Backup(from, entry->GetName()));
        ASSERT_OK(store.Restore(to, entry->GetName()));
        if (entry->GetType() == EntryType::Directory) {
            CopyTree(*from.OpenDir(entry.get()), *to.OpenDir(entry->GetName()));
        }
    }
}

/// What only root can make.
void AddPrivilegedEntries(const TempDir& tree) {
    // Each may be refused in a container; the comparison holds for whatever was made.
    mknod((tree / "character").c_str(), S_IFCHR | 0620, makedev(1, 3));
    mknod((tree / "block").c_str(), S_IFBLK | 0640, makedev(259, 70000));
    for (const char* name : {"program", "link", "folder"}) {
        EXPECT_EQ(lchown((tree / name).c_str(), 1234, 5678), 0);
    }
    const std::string bindLowPorts = LittleEndian(0x02000001, 4) + LittleEndian(1 << 10, 16);
    SetXattr(tree / "program", "security.capability", bindLowPorts);
}

/// Lets the user 1234 read, besides the owner.
std::string AccessList() {
    const auto entry = [](int tag, int rights, std::uint32_t id = ~0U) {
        return LittleEndian(tag, 2) + LittleEndian(rights, 2) + LittleEndian(id, 4);
    };
    return LittleEndian(2, 4) + entry(0x01, 6) + entry(0x02, 4, 1234) + entry(0x04, 0) + entry(0x10, 4) +
           entry(0x20, 0);
}

std::string XattrsBelow(const std::string& folder, const std::string& name) {
    const Outcome listed = Run({"env", "-C", folder, "getfattr", "--dump", "--match=-", "--encoding=hex", name});
    EXPECT_EQ(listed.exitCode, 0);
    return listed.output;
}

TEST_F(Backup, ATreeOfEveryKindOfEntryComesBackTheSame) {
    const TempDir original;
    const auto source = OpenPath(original.Path());
    std::string large(100'000, ' ');
    std::generate(large.begin(), large.end(), [count = 0]() mutable { return static_cast<char>(++count % 251); });
    source->CreateDir(u"folder", nullptr);
    source->CreateDir(u"folder/\uF8FF", nullptr);
    const std::string files[] = {"program", "shared", "folder/\xFF/caf\xE9", "folder/\xEF\xA3\xA9", "folder/\xE9"};
    for (const std::string& name : files) {
        WriteFile(original / name, name + large);
        SetTime(original / name, {1'000'000'000, 123'000'000});
        if (!SetXattr(original / name, "user.\xFE", name + "\0\xFF"s) || !SetXattr(original / name, "user.empty", "")) {
            GTEST_SKIP() << "the file system has no extended attributes";
        }
    }
    WriteFile(original / "empty", "");
    SetTime(original / "empty", {-86'400, 250'000'000});
    SetXattr(original / "shared", "system.posix_acl_access", AccessList());
    source->CreateSymLink(u"link", u"../nowhere/\uF8E9");
    source->CreateDeviceNode(u"fifo", EntryType::Fifo, 0640, 0, 0);
    source->CreateDeviceNode(u"socket", EntryType::Socket, 0751, 0, 0);
    if (geteuid() == 0) {
        AddPrivilegedEntries(original);
    }
    source->SetUnixPermissions(u"program", 06711);
    source->SetUnixPermissions(u"folder", 01770);
    source->SetUnixPermissions(u"empty", 0400);

    CopyTree(*source, *dir);

    const TempDir scratch;
    const std::string archive = scratch / "tree.tar";
    const Outcome packed =
        Testing::Run({"tar", "--create", "--exclude=socket", "--file", archive, "--directory", original.Path(), "."});
    ASSERT_EQ(packed.exitCode, 0);
    const Outcome compared = Testing::Run({"tar", "--compare", "--file", archive, "--directory", temp.Path()});
    EXPECT_EQ(compared.exitCode, 0) << compared.output;
    for (const std::string& name : files) {
        EXPECT_EQ(XattrsBelow(temp.Path(), name), XattrsBelow(original.Path(), name));
    }

    // What tar does not compare.
    EXPECT_EQ(NamesIn(temp.Path()), NamesIn(original.Path()));
    EXPECT_EQ(StatusOf(temp / "socket").st_mode, S_IFSOCK | 0751U);
    EXPECT_EQ(StatusOf(temp / "program").st_mtim.tv_nsec, 123'000'000);
    for (const char* name : {"link", "folder"}) {
        EXPECT_EQ(StatusOf(temp / name).st_uid, StatusOf(original / name).st_uid);
    }
}

}  // namespace
}  // namespace Testing
