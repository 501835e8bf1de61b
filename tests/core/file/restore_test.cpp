/*
 * Restores single entries from hand-made chunks and checks what reaches the disk. ChunkStore feeds
 * its chunks to a restore under a given name; the first chunk that shows a kind fixes what is
 * created, and others supply contents, owner, mode, attributes and times. A file takes the place
 * of an older one when it is complete, so a failure leaves the old state. Errors come back as
 * RestoreFailed with the specific reason as the cause, and an optional callback can cancel, or
 * decide whether an owner or time that cannot be set is fatal.
 */
#include <sys/syscall.h>
#include <sys/xattr.h>

#include <optional>

#include "chunk_store.h"
#include "local_dir_fixture.h"

namespace Testing {
namespace {

using namespace std::string_literals;
using Answer = BackupRestoreCallback::Answer;

constexpr std::uint32_t kUnknown = kAttributeNotAvailable;

Chunk Data(const std::string& bytes) {
    return {ChunkType::Data, bytes};
}

Chunk OwnItem(EntryType kind, std::uint32_t mode, const std::string& extra = {}) {
    return ItemChunk(kind, geteuid(), getegid(), mode, extra);
}

// The value 0x10 is the Windows directory attribute, so this chunk marks the entry as a directory
// before its header arrives.
Chunk DirectoryMark() {
    return {ChunkType::DosAttributes, LittleEndian(0x10, 4)};
}

// The length in the record header counts the eight bytes of the offset as well: Region(10, "ab")
// announces 10 bytes.
std::string Region(std::uint64_t start, const std::string& bytes) {
    return StreamHeader(9, 8 + bytes.size()) + LittleEndian(start, 8) + bytes;
}

class Restore : public LocalDirTest {
protected:
    Common::Error RestoreAs(const char16_t* name, Chunks chunks, std::uint32_t flags = 0) {
        return ChunkStore(std::move(chunks)).Restore(*dir, name, flags);
    }

    void ExpectFailure(const Common::Error& error, const Errors::Entry& cause) {
        EXPECT_CODE(error, Errors::RestoreFailed.code);
        EXPECT_CODE(error.Cause(), cause.code);
    }
};

// The unnamed data goes to the start and each region to its own offset, while the security
// descriptor and the named data must be stepped over by their exact sizes, or the next header
// would be misread. The last region has no bytes and serves to set the file's size to 2 MiB.
TEST_F(Restore, SparseRegionsLeaveHolesAndOtherRecordsAreSkipped) {
    // clang-format off
    const std::string stream =
        // The data: two bytes.
        "\x01\0\0\0" "\x08\0\0\0" "\x02\0\0\0\0\0\0\0" "\0\0\0\0" "hi"
        // A security descriptor, and data with a name.
        "\x03\0\0\0" "\0\0\0\0" "\x03\0\0\0\0\0\0\0" "\0\0\0\0" "sec"
        "\x01\0\0\0" "\0\0\0\0" "\x03\0\0\0\0\0\0\0" "\x02\0\0\0" "n\0" "alt"
        // Ten bytes at 1 MiB.
        "\x09\0\0\0" "\x08\0\0\0" "\x12\0\0\0\0\0\0\0" "\0\0\0\0" "\0\0\x10\0\0\0\0\0" "0123456789"
        // No bytes at 2 MiB.
        "\x09\0\0\0" "\x08\0\0\0" "\x08\0\0\0\0\0\0\0" "\0\0\0\0" "\0\0\x20\0\0\0\0\0"s;
    // clang-format on
    ASSERT_OK(RestoreAs(u"file", {{ChunkType::WindowsStream, stream}}));

    std::string expected(2 << 20, '\0');
    expected.replace(0, 2, "hi").replace(1 << 20, 10, "0123456789");
    // Compared as a truth value, which keeps two strings of 2 MiB out of a failure message.
    EXPECT_TRUE(ReadFile(temp / "file") == expected);
    EXPECT_LT(StatusOf(temp / "file").st_blocks * 512, 1 << 19);
}

TEST_F(Restore, AMalformedStreamFailsAndLeavesNoEntry) {
    const auto stream = [](const std::string& records) { return Chunk{ChunkType::WindowsStream, records}; };
    const auto xattrs = [](const std::string& records) { return Chunk{ChunkType::ExtendedAttributes, records}; };
    const auto headerOfSize = [](std::uint32_t size) {
        return Chunk{ChunkType::ItemHeader, LittleEndian(size, 4) + std::string(16, '\0')};
    };
    const Errors::Entry corrupted = Errors::FileCorrupted;
    const Errors::Entry cutShort = Errors::EndOfFile;
    // FileCorrupted stands for contents that cannot be right and EndOfFile for a source that stops
    // too soon. The largest accepted sizes thus end in EndOfFile, and one more in FileCorrupted.
    // The region at UINT64_MAX with two bytes would end at 1 after wrapping, and a skipped name of
    // 1 plus data of UINT64_MAX would add up to 0, so such sums must not be trusted to fit in 64
    // bits.
    const struct {
        const char* fault;
        Chunks chunks;
        Errors::Entry cause;
    } cases[] = {
        {"short attributes", {{ChunkType::DosAttributes, "ab"}}, cutShort},
        {"short times", {Data("x"), {ChunkType::TimeStamps, "12345678"}}, cutShort},
        {"supplement to nothing", {{ChunkType::Supplement, ""}}, Errors::OperationNotSupported},
        {"two kinds", {Data("x"), OwnItem(EntryType::Fifo, 0600)}, corrupted},
        {"largest header, missing", {headerOfSize(131094)}, cutShort},
        {"header too large", {headerOfSize(131095)}, corrupted},
        {"device without numbers", {OwnItem(EntryType::CharacterDevice, 0600)}, corrupted},
        {"short device numbers", {OwnItem(EntryType::BlockDevice, 0600, "1234567")}, corrupted},
        {"link without text", {OwnItem(EntryType::SymLink, 0777)}, corrupted},
        {"link without NUL", {OwnItem(EntryType::SymLink, 0777, "\1\0a\0\0"s)}, corrupted},
        {"short record header", {stream("1234567890")}, cutShort},
        {"short region", {stream(StreamHeader(1, 5) + "abcd")}, cutShort},
        {"region without offset", {stream(StreamHeader(9, 7) + "1234567")}, corrupted},
        {"overlapping regions", {stream(Region(10, "ab") + Region(11, "c"))}, corrupted},
        {"region's end overflows", {stream(Region(INT64_MAX, "a"))}, corrupted},
        {"region's end wraps", {stream(Region(UINT64_MAX, "ab"))}, corrupted},
        {"negative length", {stream(StreamHeader(1, UINT64_MAX))}, corrupted},
        {"skipped sizes wrap", {stream(StreamHeader(4, UINT64_MAX, 1) + "n")}, cutShort},
        {"short attribute header", {Data("x"), xattrs("12345")}, cutShort},
        {"largest value, missing", {Data("x"), xattrs(LittleEndian(0, 2) + LittleEndian(65536, 8))}, cutShort},
        {"value too large", {Data("x"), xattrs(LittleEndian(0, 2) + LittleEndian(65537, 8))}, corrupted},
        {"unknown attribute", {Data("x"), xattrs(XattrRecord("nonsense.a", "b"))}, Errors::OperationNotSupported},
    };
    for (const auto& malformed : cases) {
        SCOPED_TRACE(malformed.fault);
        ExpectFailure(RestoreAs(u"entry", malformed.chunks), malformed.cause);
        EXPECT_EQ(NamesIn(temp.Path()), Names{});
    }
}

TEST_F(Restore, CancellingAFullDiskAndAFailingSourceLeaveNoFile) {
    // The 40000 bytes go out in pieces of 16384. Cancelling after two reports stops at 32768,
    // before the last 7232.
    ChunkStore store({Data(std::string(40000, 'd')), {ChunkType::Reserved, ""}});
    RecordingCallback callback;
    callback.cancelAfter = 2;
    store.callback = &callback;
    ExpectFailure(store.Restore(*dir, u"cancelled"), Errors::FileOperationCanceled);
    EXPECT_EQ(callback.progress, (std::vector<std::uint64_t>{16384, 16384}));

    store.callback = nullptr;
    {
        const FileSizeLimit limit(20000);
        ExpectFailure(store.Restore(*dir, u"full"), Errors::DiskFull);
    }

    // This error comes with the chunk after the data, when there are already contents to discard.
    store.onChunk = [](ChunkType type) {
        return type == ChunkType::Reserved ? Errors::FileReadFailed(Common::Here()) : Common::Success;
    };
    ExpectFailure(store.Restore(*dir, u"unread"), Errors::FileReadFailed);
    EXPECT_EQ(NamesIn(temp.Path()), Names{});
}

TEST_F(Restore, NoNameLeadsOutOfTheDirectory) {
    dir->CreateDir(u"inside", nullptr);
    dir->CreateSymLink(u"inside/up", u"..");
    const auto inside = dir->OpenDir(u"inside");
    const std::u16string absolute = NativeToUnicode((temp / "out").c_str());
    ChunkStore store({Data("x")});
    // The names lead out by dots, by an absolute path, or through the link "up", which the text
    // alone does not reveal. The last three name nothing usable: empty, not convertible and null.
    for (const char16_t* name : {u"../out", u"..", u"a/../../out", absolute.c_str(), u"up/out", u"./up//out", u"up/.",
                                 u"", u"bad\xD800", static_cast<const char16_t*>(nullptr)}) {
        ExpectFailure(store.Restore(*inside, name), Errors::FileOpenFailed);
    }
    EXPECT_EQ(NamesIn(temp.Path()), Names{"inside"});

    // Starting with two dots is not the same as being "..", so this name is accepted, and "." may
    // name the directory itself.
    EXPECT_OK(store.Restore(*dir, u"inside/..file"));
    EXPECT_EQ(ReadFile(temp / "inside/..file"), "x");
    EXPECT_OK(ChunkStore({OwnItem(EntryType::Directory, 0711)}).Restore(*inside, u"."));
    EXPECT_EQ(PermissionsOf(temp / "inside"), 0711U);
}

TEST_F(Restore, WhatStandsInTheWayIsNeitherFollowedNorChanged) {
    dir->Create(u"file", false)->Write("precious", 8);
    dir->CreateDir(u"folder", nullptr);
    dir->CreateSymLink(u"to-file", u"file");
    dir->CreateSymLink(u"to-folder", u"folder");
    dir->CreateSymLink(u"to-nothing", u"nothing");
    dir->CreateDeviceNode(u"fifo", EntryType::Fifo, 0600, 0, 0);
    const Names before = NamesIn(temp.Path());

    // Data makes the entry a file, and a file may replace neither a link, whether or not its
    // target exists, nor a FIFO nor a directory.
    for (const char16_t* name : {u"to-file", u"to-nothing", u"fifo", u"folder"}) {
        ExpectFailure(RestoreAs(name, {Data("x"), OwnItem(EntryType::File, 0777)}), Errors::FileExists);
    }
    for (const char16_t* name : {u"to-folder", u"file"}) {
        ExpectFailure(RestoreAs(name, {DirectoryMark(), OwnItem(EntryType::Directory, 0777)}), Errors::FileExists);
    }
    ExpectFailure(RestoreAs(u"file", {OwnItem(EntryType::Fifo, 0777)}), Errors::FileExists);
    // The mode of a link would land on its target.
    EXPECT_OK(RestoreAs(u"f", {OwnItem(EntryType::SymLink, 0777, "\4\0f\0i\0l\0e\0\0\0"s), Data("x")}));
    // The link goes before the names are compared. The data after its header must not have reached
    // "file" either.
    dir->Remove(u"f");

    EXPECT_EQ(NamesIn(temp.Path()), before);
    EXPECT_EQ(ReadFile(temp / "file"), "precious");
    EXPECT_EQ(PermissionsOf(temp / "file"), 0644U);
    EXPECT_EQ(PermissionsOf(temp / "folder"), 0755U);
}

TEST_F(Restore, AFileIsItsOwnersAloneUntilItHasItsMode) {
    // Without a known mode a new file gets 0644, and an existing one hands its permissions on.
    // Set-ID bits depend on a known owner: 04775 with one stays whole, 06755 without one becomes
    // 0755, and 04700 taken over from the old file becomes 0700.
    const struct {
        const char* what;
        std::optional<mode_t> existing;
        Chunks header;
        mode_t expected;
    } cases[] = {
        {"a mode", {}, {OwnItem(EntryType::File, S_IFREG | 04775)}, 04775},
        {"no header", {}, {}, 0644},
        {"mode not available", {}, {OwnItem(EntryType::File, kUnknown)}, 0644},
        {"owner not available", {}, {ItemChunk(EntryType::File, kUnknown, kUnknown, 06755)}, 0755},
        {"over a public file", 0666, {OwnItem(EntryType::ForeignFile, 0640)}, 0640},
        {"no header, over a private program", 04700, {}, 0700},
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file.what);
        std::filesystem::remove(temp / "file");
        if (file.existing) {
            WriteFile(temp / "file", "much longer than the new contents");
            dir->SetUnixPermissions(u"file", *file.existing);
        }
        ChunkStore store(file.header);
        // The Reserved chunk is a probe: it arrives after the data and before the restore
        // finishes, when onChunk can look at the directory.
        store.chunks.insert(store.chunks.end(), {Data("new"), {ChunkType::Reserved, ""}});
        store.onChunk = [&](ChunkType type) {
            if (type == ChunkType::Reserved) {
                // The new file is written beside the name, which keeps what stood there until it is complete.
                const Names names = NamesIn(temp.Path());
                EXPECT_EQ(names.size(), file.existing ? 2U : 1U);
                for (const std::string& name : names) {
                    if (name != "file") {
                        // A wider mode at this point would let other users open the file before
                        // its own mode is in force.
                        EXPECT_EQ(PermissionsOf(temp / name), 0600U) << name;
                    }
                }
                if (file.existing) {
                    EXPECT_EQ(ReadFile(temp / "file"), "much longer than the new contents");
                }
            }
            return Common::Error();
        };
        EXPECT_OK(store.Restore(*dir, u"file"));
        EXPECT_EQ(NamesIn(temp.Path()), Names{"file"});
        EXPECT_EQ(ReadFile(temp / "file"), "new");
        EXPECT_EQ(PermissionsOf(temp / "file"), file.expected);
    }
}

TEST_F(Restore, AnOwnerThatCannotBeSetIsTheCallersDecision) {
    AsOrdinaryUser([&] {
        // An ordinary user cannot give a file to root, so setting the owner fails. Without a
        // callback the restore carries on, as it does for Ignore; Fail abandons it.
        ChunkStore store({Data("x"), ItemChunk(EntryType::File, 0, 0, 06755)});
        EXPECT_OK(store.Restore(*dir, u"unasked"));

        RecordingCallback callback;
        store.callback = &callback;
        callback.answer = Answer::Ignore;
        EXPECT_OK(store.Restore(*dir, u"ignored"));
        EXPECT_CODE(callback.question, Errors::RestoreSecurityFailed.code);
        EXPECT_CODE(callback.question.Cause(), Errors::FileAccessDenied.code);
        // The question names the path the caller asked for, not the name the file is being written
        // under.
        EXPECT_EQ(UnicodeToNative(callback.questionPath.c_str()), temp / "ignored");

        callback.answer = Answer::Fail;
        ExpectFailure(store.Restore(*dir, u"refused"), Errors::FileAccessDenied);
    });
    EXPECT_EQ(NamesIn(temp.Path()), (Names{"ignored", "unasked"}));
    // The owner was not set, so the set-ID bits are dropped; they would otherwise apply to the
    // wrong user.
    EXPECT_EQ(PermissionsOf(temp / "unasked"), 0755U);
    EXPECT_EQ(PermissionsOf(temp / "ignored"), 0755U);
}

TEST_F(Restore, TimesThatCannotBeSetAreTheCallersDecisionWithOrWithoutAHeader) {
    const Chunk times{ChunkType::TimeStamps, LittleEndian(7000, 8) + LittleEndian(0, 8)};
    // An empty answer means that no callback is installed. The cases with a header leave owner and
    // mode unknown, so that the failure comes from the times.
    const struct {
        const char* name;
        Chunks chunks;
        std::optional<Answer> answer;
    } cases[] = {
        {"bare, unasked", {Data("new"), times}, {}},
        {"bare, ignored", {Data("new"), times}, Answer::Ignore},
        {"bare, refused", {Data("new"), times}, Answer::Fail},
        {"described, unasked", {Data("new"), times, ItemChunk(EntryType::File, kUnknown, kUnknown, kUnknown)}, {}},
        {"described, ignored",
         {Data("new"), times, ItemChunk(EntryType::File, kUnknown, kUnknown, kUnknown)},
         Answer::Ignore},
        {"described, refused",
         {Data("new"), times, ItemChunk(EntryType::File, kUnknown, kUnknown, kUnknown)},
         Answer::Fail},
    };
    for (const auto& restore : cases) {
        WriteFile(temp / restore.name, "old");
    }

    // A system call filter cannot be removed again, so it is installed in a child process. There
    // utimensat fails with EPERM, which is reported as FileAccessDenied.
    InChildProcess(
        "seccomp", [] { return FailSystemCall(SYS_utimensat, EPERM); },
        [&] {
            for (const auto& restore : cases) {
                SCOPED_TRACE(restore.name);
                ChunkStore store(restore.chunks);
                RecordingCallback callback;
                if (restore.answer) {
                    callback.answer = *restore.answer;
                    store.callback = &callback;
                }
                const Common::Error error = store.Restore(*dir, NativeToUnicode(restore.name).c_str());
                if (restore.answer == Answer::Fail) {
                    ExpectFailure(error, Errors::FileAccessDenied);
                } else {
                    EXPECT_OK(error);
                }
                if (restore.answer) {
                    EXPECT_CODE(callback.question, Errors::RestoreSecurityFailed.code);
                    EXPECT_CODE(callback.question.Cause(), Errors::FileAccessDenied.code);
                }
            }
        });
    // A refused restore leaves the file that stood at the name as it was.
    for (const auto& restore : cases) {
        EXPECT_EQ(ReadFile(temp / restore.name), restore.answer == Answer::Fail ? "old" : "new") << restore.name;
    }
    // One name for each case means that no partial file was left behind.
    EXPECT_EQ(NamesIn(temp.Path()).size(), std::size(cases));
}

TEST_F(Restore, CapabilitiesSurviveTheChangeOfOwner) {
    const std::string bindLowPorts = LittleEndian(0x02000001, 4) + LittleEndian(1 << 10, 16);
    WriteFile(temp / "probe", "");
    if (setxattr((temp / "probe").c_str(), "security.capability", bindLowPorts.data(), bindLowPorts.size(), 0) != 0) {
        GTEST_SKIP() << "needs CAP_SETFCAP";
    }
    // Linux drops security.capability when a file changes owner, so the attribute must be written
    // after the owner is set. The value is 4 + 16 = 20 bytes long, the size expected back below.
    ASSERT_OK(
        RestoreAs(u"program", {Data("x"),
                               ItemChunk(EntryType::File, kNobody, kNobody, 0755),
                               {ChunkType::ExtendedAttributes, XattrRecord("security.capability", bindLowPorts)}}));

    std::string value(bindLowPorts.size(), ' ');
    EXPECT_EQ(getxattr((temp / "program").c_str(), "security.capability", value.data(), value.size()), 20);
    EXPECT_EQ(value, bindLowPorts);
    EXPECT_EQ(StatusOf(temp / "program").st_uid, kNobody);
}

// The first stamp sets both times when it is known, so 9000 is not used beside 7000. Zero means
// unknown and lets the second stamp step in: 0 and 9000 give 9 seconds.
TEST_F(Restore, TimesComeFromWhicheverStampIsKnownUnlessDeclined) {
    const auto times = [](std::uint64_t first, std::uint64_t second) {
        return Chunk{ChunkType::TimeStamps, LittleEndian(first, 8) + LittleEndian(second, 8)};
    };
    EXPECT_OK(RestoreAs(u"first", {times(7000, 9000)}));
    EXPECT_OK(RestoreAs(u"second", {times(0, 9000), OwnItem(EntryType::Fifo, 0600)}));
    EXPECT_OK(RestoreAs(u"declined", {times(7000, 9000)}, kRestoreWithoutTimes));

    EXPECT_EQ(StatusOf(temp / "first").st_mtime, 7);
    EXPECT_EQ(StatusOf(temp / "first").st_atime, 7);
    EXPECT_EQ(StatusOf(temp / "second").st_mtime, 9);
    EXPECT_GT(StatusOf(temp / "declined").st_mtime, 9);
}

TEST_F(Restore, TheFirstChunkThatShowsAKindDecidesIt) {
    EXPECT_OK(RestoreAs(u"nothing", {}));
    EXPECT_EQ(StatusOf(temp / "nothing").st_mode, S_IFREG | 0644U);

    // The directory mark comes first, so the data and the supplement are dropped, and the unknown
    // chunk type 200 is skipped. The header agrees on the kind, and its missing mode gives 0755.
    EXPECT_OK(RestoreAs(u"folder", {DirectoryMark(),
                                    Data("dropped"),
                                    {ChunkType::Supplement, ""},
                                    {ChunkType::EntryValue, LittleEndian(7, 4)},
                                    {ChunkType{200}, "from the future"},
                                    OwnItem(EntryType::Directory, kUnknown)}));
    // The mark and the header disagree on the kind, and the folder that already exists keeps its
    // mode.
    ExpectFailure(RestoreAs(u"folder", {DirectoryMark(), OwnItem(EntryType::File, 0600)}), Errors::FileCorrupted);
    EXPECT_EQ(StatusOf(temp / "folder").st_mode, S_IFDIR | 0755U);

    // An unknown kind in an item header ends the process instead of returning an error; the death
    // test runs this in a child.
    EXPECT_DEATH(RestoreAs(u"strange", {OwnItem(EntryType{7}, 0600)}), "What type is it");
}

}  // namespace
}  // namespace Testing
