/*
 * Checks directory objects against the real file system: path arithmetic first, then changes to
 * entries, control requests and the creation of whole directory chains. Such an object can be
 * opened for a place that does not exist, and the failure appears when an operation needs the
 * disk. The object keeps the error of its last operation until the next one replaces it, whereas
 * CreateDirectories returns its error to the caller.
 */
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <corvalux/core/file/control_requests.h>

#include "core/file/posix/file_system_types.h"
#include "local_dir_fixture.h"

namespace Testing {
namespace {

using PosixDir = LocalDirTest;

std::string PathOf(const std::unique_ptr<i_dir>& dir) {
    return dir ? UnicodeToNative(dir->GetFullPath()) : "(null)";
}

// The base directory does not exist, so these results can come from text alone. From /no/such,
// "../x" gives /no/x/, while climbing past the root stays at the root. Results end in a slash
// whether or not the input did.
TEST(PosixDirPaths, AreResolvedByTheirTextAlone) {
    const auto dir = OpenPath("/no/such");
    EXPECT_EQ(PathOf(dir->OpenDir(u"a//./b/")), "/no/such/a/b/");
    EXPECT_EQ(PathOf(dir->OpenDir(u"../x")), "/no/x/");
    EXPECT_EQ(PathOf(dir->OpenDir(u"../../..")), "/");
    EXPECT_EQ(PathOf(dir->OpenDir(u"/other")), "/other/");
    EXPECT_EQ(PathOf(dir->Duplicate()), "/no/such/");
    EXPECT_EQ(PathOf(dir->ResolveSymLinks(nullptr).directory), "/no/such/");

    const char16_t* path = u"a/b/name";
    // OpenParentDir also moves the caller's pointer to the last component. The first call
    // therefore leaves "name", and the second, given a bare name, answers with the directory
    // itself.
    EXPECT_EQ(PathOf(dir->OpenParentDir(path)), "/no/such/a/b/");
    EXPECT_EQ(PathOf(dir->OpenParentDir(path)), "/no/such/");
    EXPECT_EQ(std::u16string(path), u"name");
    EXPECT_OK(dir->GetError());
}

TEST(PosixDirPaths, CompareByWholeComponents) {
    const auto dir = OpenPath("/a");
    EXPECT_EQ(dir->CompareLocation(OpenPath("/a/").get()), DirLocation::Same);
    EXPECT_EQ(dir->CompareLocation(OpenPath("/a/b").get()), DirLocation::Inside);
    // "/ab" starts with the text "/a" but is a sibling, which a plain prefix test would get wrong.
    EXPECT_EQ(dir->CompareLocation(OpenPath("/ab").get()), DirLocation::Elsewhere);
    EXPECT_EQ(dir->CompareLocation(OpenPath("/").get()), DirLocation::Elsewhere);
    EXPECT_EQ(dir->CompareLocation(nullptr), DirLocation::Elsewhere);
    EXPECT_EQ(OpenPath("/")->CompareLocation(dir.get()), DirLocation::Inside);
}

TEST_F(PosixDir, SpecialDirectoriesFollowTheEnvironment) {
    // The environment belongs to the whole process, so HOME is changed in a child and the verdict
    // returns as its exit status. A relative HOME is refused rather than resolved.
    Process child([&] {
        setenv("HOME", "/home/ann/", 1);
        const bool found = PathOf(dir->OpenSpecialDir(SpecialDir::UserHome)) == "/home/ann/";
        setenv("HOME", "relative", 1);
        const bool refused =
            !dir->OpenSpecialDir(SpecialDir::UserData) && dir->GetError().Code() == Errors::FileOpenFailed.code;
        return found && refused ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);

    EXPECT_EQ(PathOf(dir->OpenSpecialDir(SpecialDir::Temporary)), "/tmp/");
    EXPECT_EQ(dir->OpenSpecialDir(SpecialDir{1}), nullptr);
    EXPECT_CODE(dir->GetError(), Errors::OperationNotSupported.code);
}

TEST_F(PosixDir, CreatesLinksRenamesAndRemovesEntries) {
    const AccessRights secret{.mode = 0700};
    dir->Create(u"file", false)->Write("data", 4);
    dir->Create(u"secret", false, &secret);
    dir->CreateDir(u"folder", nullptr);
    dir->CreateHardLink(u"folder/hard", u"file");
    dir->CreateSymLink(u"folder/soft", u"../file");
    // The type bits in the mode give way to the EntryType: S_IFDIR | 0640 yields a FIFO with mode
    // 0640.
    dir->CreateDeviceNode(u"fifo", EntryType::Fifo, S_IFDIR | 0640, 0, 0);

    EXPECT_EQ(StatusOf(temp / "file").st_mode, S_IFREG | 0644U);
    EXPECT_EQ(StatusOf(temp / "secret").st_mode, S_IFREG | 0700U);
    EXPECT_EQ(StatusOf(temp / "folder").st_mode, S_IFDIR | 0755U);
    EXPECT_EQ(StatusOf(temp / "fifo").st_mode, S_IFIFO | 0640U);
    EXPECT_EQ(StatusOf(temp / "folder/hard").st_ino, StatusOf(temp / "file").st_ino);
    EXPECT_EQ(std::filesystem::read_symlink(temp / "folder/soft"), "../file");

    // The rename replaces the existing "secret" and brings the file's own mode 0644 with it, so
    // the rights must be set again to reach 0700.
    dir->Rename(u"file", u"secret");
    dir->SetAccessRights(u"secret", &secret);
    EXPECT_EQ(ReadFile(temp / "secret"), "data");
    EXPECT_EQ(PermissionsOf(temp / "secret"), 0700U);

    dir->Remove(u"folder/hard");
    dir->Remove(u"folder/soft");
    dir->RemoveDir(u"folder");
    // A later operation replaces the error of an earlier one, so this speaks for RemoveDir; the
    // steps before it are judged by what they left on disk.
    EXPECT_OK(dir->GetError());
    EXPECT_EQ(NamesIn(temp.Path()), (Names{"fifo", "secret"}));
}

TEST_F(PosixDir, AFailureNamesItsPathsAndLastsUntilTheNextOperation) {
    EXPECT_EQ(dir->OpenRead(u"missing", false), nullptr);
    ASSERT_CODE(dir->GetError(), Errors::FileNotFound.code);
    EXPECT_EQ(dir->GetError().Head()->GetAnsiString("path"), temp / "missing");

    dir->CreateDir(u"folder", nullptr);
    EXPECT_OK(dir->GetError());

    dir->Rename(u"folder", u"folder/inside");
    const Common::Error error = dir->GetError();
    ASSERT_CODE(error, Errors::FileRenameFailed.code);
    EXPECT_EQ(error.Head()->GetFieldNames(), "path1,path2,$module");
    EXPECT_EQ(error.Head()->GetAnsiString("path1"), temp / "folder");
    EXPECT_EQ(error.Head()->GetAnsiString("path2"), temp / "folder/inside");

    // A directory stands at the name, so opening it for writing fails; that failure is kept as the
    // cause under the creation error.
    EXPECT_EQ(dir->Create(u"folder", false), nullptr);
    EXPECT_CODE(dir->GetError(), Errors::FileCreateFailed.code);
    EXPECT_CODE(dir->GetError().Cause(), Errors::FileOpenFailed.code);
    dir->Remove(u"folder");
    EXPECT_CODE(dir->GetError(), Errors::FileDeleteFailed.code);
    dir->CreateDir(u"folder", nullptr);
    EXPECT_CODE(dir->GetError(), Errors::FileExists.code);
    dir->CreateDeviceNode(u"node", EntryType::SymLink, 0600, 0, 0);
    EXPECT_CODE(dir->GetError(), Errors::FileCreateFailed.code);
}

// The bad name converts to an empty string, and an empty name joined to the path would mean the
// directory itself. That directory has no entries, so without a check RemoveDir would succeed, and
// SetUnixPermissions would set its mode to 0.
TEST_F(PosixDir, ANameThatCannotBeConvertedTouchesNothing) {
    static constexpr const char16_t* kBad = u"bad\xD800";
    dir->CreateDir(u"empty", nullptr);
    WriteFile(temp / "file", "");
    const auto empty = dir->OpenDir(u"empty");
    const std::function<void()> operations[] = {
        [&] { empty->RemoveDir(kBad); },
        [&] { empty->Remove(kBad); },
        [&] { empty->Rename(kBad, u"../moved"); },
        [&] { empty->Rename(u"../file", kBad); },
        [&] { empty->SetUnixPermissions(kBad, 0); },
        [&] { empty->CreateDir(kBad, nullptr); },
        [&] { empty->CreateHardLink(kBad, u"../file"); },
        [&] { empty->CreateSymLink(u"link", kBad); },
        [&] { EXPECT_EQ(empty->Create(kBad, false), nullptr); },
        [&] { EXPECT_EQ(empty->OpenDir(kBad), nullptr); },
        [&] { EXPECT_EQ(empty->GetIterator(kBad), nullptr); },
    };
    for (const auto& operation : operations) {
        operation();
        EXPECT_CODE(empty->TakeError(), Errors::FileOpenFailed.code) << "operation " << &operation - operations;
    }
    EXPECT_EQ(NamesIn(temp.Path()), (Names{"empty", "file"}));
    EXPECT_EQ(PermissionsOf(temp / "empty"), 0755U);
}

TEST_F(PosixDir, ModeAndTimesAreNotSetThroughASymbolicLink) {
    WriteFile(temp / "file", "");
    dir->CreateSymLink(u"link", u"file");
    // Request times are in milliseconds: 7000 and 9000 become 7 and 9 seconds.
    SetEntryTimesRequest times{{}, u"file", {.modification = 7000, .access = 9000}};
    dir->IOCTL(&times);
    EXPECT_OK(dir->GetError());
    const struct stat before = StatusOf(temp / "file");
    EXPECT_EQ(before.st_atime, 9);

    times = {{}, u"link", {}};
    dir->IOCTL(&times);
    EXPECT_CODE(dir->GetError(), Errors::OperationNotSupported.code);
    dir->SetUnixPermissions(u"link", 0777);
    EXPECT_CODE(dir->GetError(), Errors::OperationNotSupported.code);
    EXPECT_EQ(StatusOf(temp / "file").st_mtime, 7);
    EXPECT_EQ(StatusOf(temp / "file").st_mode, before.st_mode);
}

TEST_F(PosixDir, DescribesItsFileSystem) {
    struct statvfs expected = {};
    ASSERT_EQ(statvfs(temp.Path().c_str(), &expected), 0);
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;
    dir->GetDriveSize(&total, &free, &available);
    EXPECT_EQ(total, expected.f_blocks * expected.f_frsize);
    // Blocks may be reserved for the superuser, so available can be below free. Neither is
    // compared with the expected structure, since other processes can change them in between.
    EXPECT_LE(available, free);

    // /proc/version is a file, so nothing can lie below it and the query fails. The three numbers
    // still hold the earlier results, and the zero sum shows that a failure clears them.
    const auto missing = OpenPath("/proc/version/no/such");
    missing->GetDriveSize(&total, &free, &available);
    EXPECT_CODE(missing->GetError(), Errors::FileReadFailed.code);
    EXPECT_EQ(total + free + available, 0U);

    GetSystemPathRequest device;
    missing->IOCTL(&device);
    ASSERT_OK(missing->GetError());
    EXPECT_EQ(std::u16string(device.fullPath), u"/proc/version/no/such/");
    // The device is that of /proc, although the path itself does not exist, so it must be found
    // through the part of the path that does.
    EXPECT_EQ(makedev(device.deviceMajor, device.deviceMinor), StatusOf("/proc").st_dev);

    GetFileSystemTypeRequest type;
    OpenPath("/proc")->IOCTL(&type);
    EXPECT_EQ(std::u16string(type.name), u"PROCFS");
    // The top bit of this number is set, so it would change value if it were widened from a signed
    // 32-bit type.
    EXPECT_STREQ(GetFileSystemTypeName(0x958458F6), "hugetlbfs");
    EXPECT_STREQ(GetFileSystemTypeName(1), "");
}

using CreateDirectoriesTest = LocalDirTest;

TEST_F(CreateDirectoriesTest, CallersThatRaceAllGetTheWholeChain) {
    // Each thread has its own directory object, and finding a level just made by another thread
    // must count as success.
    const auto create = [&] {
        const AccessRights rights{.mode = 0750};
        const auto deep = OpenPath(temp / "a/b/c/d");
        EXPECT_OK(CreateDirectories(*deep, &rights));
        EXPECT_OK(deep->GetError());
    };
    { const std::jthread racers[] = {std::jthread(create), std::jthread(create), std::jthread(create)}; }
    // The racers were joined when their block ended. The rights go to the intermediate levels as
    // well as to the last one.
    for (const char* name : {"a", "a/b", "a/b/c", "a/b/c/d"}) {
        EXPECT_EQ(StatusOf(temp / name).st_mode, S_IFDIR | 0750U) << name;
    }
}

TEST_F(CreateDirectoriesTest, ReportsTheHighestCreationThatFails) {
    AsOrdinaryUser([&] {
        WriteFile(temp / "file", "");
        // Something already stands at this path, so there is no error, even though it is a file.
        // One level deeper the creation fails.
        EXPECT_OK(CreateDirectories(*dir->OpenDir(u"file")));
        EXPECT_CODE(CreateDirectories(*dir->OpenDir(u"file/a")), Errors::FileCreateFailed.code);

        ASSERT_EQ(mkdir((temp / "closed").c_str(), 0555), 0);
        const auto deep = dir->OpenDir(u"closed/a/b");
        const Common::Error error = CreateDirectories(*deep);
        ASSERT_CODE(error, Errors::FileAccessDenied.code);
        // Root would pass the missing write permission, hence the ordinary user. closed/a fails
        // first, so the error names it rather than closed/a/b, and the directory object keeps no
        // error of its own.
        EXPECT_EQ(error.Head()->GetAnsiString("path"), temp / "closed/a");
        EXPECT_OK(deep->GetError());
    });
}

}  // namespace
}  // namespace Testing
