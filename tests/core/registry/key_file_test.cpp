#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <gmock/gmock.h>

#include <corvalux/platform/logging.h>

#include "read_lock_holder.h"
#include "registry_fixture.h"
#include "support/inbox.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "system_calls.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr char kTwoValues[] = R"(<value name="x" type="Tdword">1</value><value name="y" type="Tdword">1</value>)";
constexpr char kDamaged[] = R"(<registry name="App"><value name="precious")";

class KeyFile : public RegistryFixture {
protected:
    ~KeyFile() override {
        beforeLock = nullptr;
        onSync = nullptr;
        Logging_SetSink(nullptr);
    }

    static struct stat Status(const std::string& path) {
        struct stat status = {};
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return status;
    }
};

TEST_F(KeyFile, IsWrittenSortedAndWithNothingForeign) {
    WriteApp(R"(<!-- note --><key name="K" extra="1">text</key><other name="o"/><value type="Tdword">1</value>)"
             R"(<value name="b" type="Tdword" extra="1">2</value>)");
    Set(*CreateKey(*App(), u"K"), u"inner", u"i");
    Set(*App(), u"C", u"c");
    EXPECT_EQ(ReadFile(file_),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<registry name=\"App\">\r\n"
              "\t<value name=\"C\" type=\"TString\">\"c\"</value>\r\n"
              "\t<value name=\"b\" type=\"Tdword\">2</value>\r\n"
              "\t<key name=\"K\">\r\n"
              "\t\t<value name=\"inner\" type=\"TString\">\"i\"</value>\r\n"
              "\t</key>\r\n"
              "</registry>\r\n");
    EXPECT_EQ(Files(), std::set<std::string>{"App.config"});
}

TEST_F(KeyFile, IsWellFormedForAnotherParser) {
    Set(*CreateKey(*App(), u"<K & \"k\">"), u"ключ", u"<a>  & ' \U0001F600");
    Set(*App(), u"list", Names{u"one", u"<two>"});
    const Outcome outcome =
        Testing::Run({"xmllint", "--xpath", "concat(/registry/key/@name, '|', /registry/key/value)", file_});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_THAT(outcome.output, testing::StartsWith("<K & \"k\">|\"<a>  & ' \U0001F600\""));
}

TEST_F(KeyFile, ChangesOfTwoOpeningsAreMerged) {
    using Change = void (*)(Common::RegKey&);
    const Change setX = [](Common::RegKey& key) { Set(key, u"x", 2U); };
    const Change setXOtherwise = [](Common::RegKey& key) { Set(key, u"x", 3U); };
    const Change setY = [](Common::RegKey& key) { Set(key, u"y", 2U); };
    const Change deleteX = [](Common::RegKey& key) { EXPECT_OK(key.DeleteValue(u"x")); };
    const Change addZ = [](Common::RegKey& key) { Set(key, u"z", 4U); };
    const Change addZOtherwise = [](Common::RegKey& key) { Set(key, u"z", 5U); };
    const struct {
        Change earlier;
        Change later;
        const char* expected;
    } cases[] = {
        {setX, setY, "x=2 y=2 "},     {setX, setXOtherwise, "x=3 y=1 "},
        {addZ, setX, "x=2 y=1 z=4 "}, {addZ, addZOtherwise, "x=1 y=1 z=5 "},
        {deleteX, setY, "y=2 "},      {deleteX, setX, "y=1 "},
        {setX, deleteX, "y=1 "},
    };
    for (const auto& row : cases) {
        WriteApp(std::string("<key name=\"K\">") + kTwoValues + "</key>");
        KeyPtr later = OpenKey(*App(), u"K");
        row.later(*later);
        row.earlier(*OpenKey(*App(), u"K"));
        later.reset();

        const KeyPtr key = OpenKey(*App(), u"K");
        std::string found;
        for (const std::u16string& name : ValueNames(*key)) {
            found +=
                static_cast<char>(name[0]) + ('=' + std::to_string(std::get<std::uint32_t>(Get(*key, name)))) + ' ';
        }
        EXPECT_EQ(found, row.expected);
    }
}

TEST_F(KeyFile, KeysAddedOnBothSidesAreJoinedAndDeletedOnesStayDeleted) {
    CreateKey(*App(), u"Old");
    KeyPtr later = App();
    Set(*CreateKey(*later, u"New"), u"a", 1U);
    Set(*CreateKey(*later, u"Old"), u"a", 1U);
    Set(*CreateKey(*App(), u"New"), u"b", 1U);
    ASSERT_OK(App()->DeleteSubkey(u"Old"));
    later.reset();

    EXPECT_EQ(SubkeyNames(*App()), Names{u"New"});
    EXPECT_EQ(ValueNames(*OpenKey(*App(), u"New")), (Names{u"a", u"b"}));
}

TEST_F(KeyFile, RemovedElsewhereComesBackWithAdditionsOnly) {
    WriteApp(kTwoValues);
    KeyPtr app = App();
    Set(*app, u"z", 1U);
    ASSERT_OK(Company()->DeleteSubkey(u"App"));
    app.reset();
    EXPECT_EQ(ValueNames(*App()), Names{u"z"});
    EXPECT_EQ(Files(), std::set<std::string>{"App.config"});
}

TEST_F(KeyFile, ReadingNeverWrites) {
    WriteApp(kTwoValues);
    const std::string sound = ReadFile(file_);
    const struct {
        std::string contents;
        int sharedLockFailure;
        std::size_t values;
    } cases[] = {{sound, 0, 2}, {sound, ENOLCK, 0}, {kDamaged, 0, 0}, {"", 0, 0}};
    for (const auto& row : cases) {
        WriteFile(file_, row.contents);
        beforeLock = [&](bool exclusive) { return exclusive ? 0 : row.sharedLockFailure; };
        EXPECT_EQ(ValueNames(*App()).size(), row.values);
        EXPECT_EQ(ReadFile(file_), row.contents);
        EXPECT_EQ(Files(), std::set<std::string>{"App.config"});
    }
}

TEST_F(KeyFile, DamagedBytesAreKeptAndLoadedEntriesSurvive) {
    WriteApp(kTwoValues);
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    KeyPtr app = App();
    Set(*app, u"z", 1U);
    ASSERT_OK(app->DeleteValue(u"y"));
    WriteFile(file_, kDamaged);
    app.reset();

    EXPECT_EQ(ValueNames(*App()), (Names{u"x", u"z"}));
    EXPECT_EQ(ReadFile(file_ + ".damaged"), kDamaged);
    EXPECT_EQ(Status(file_ + ".damaged").st_mode & ALLPERMS, 0640U);
}

TEST_F(KeyFile, DamagedBytesThatCannotBeKeptAreNotWrittenOver) {
    fs::create_directories(file_ + ".damaged");
    WriteFile(file_, kDamaged);
    Set(*App(), u"z", 1U);
    EXPECT_EQ(ReadFile(file_), kDamaged);
}

TEST_F(KeyFile, ANameThatHoldsNoRegularFileIsAnEmptyKeyThatTheWriteBackReplaces) {
    const TempDir outside;
    const std::string target = outside / "target";
    WriteApp(kTwoValues);
    const std::string original = ReadFile(file_);
    Common::UniqueFd socketAtName;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file", [&] { WriteFile(target, original), fs::create_symlink(target, file_); }},
        {"a link that leads nowhere", [&] { fs::create_symlink(outside / "nowhere", file_); }},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file_); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file_.c_str(), 0666), 0); }},
        {"a socket",
         [&] {
             socketAtName.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
             file_.copy(address.sun_path, sizeof address.sun_path - 1);
             ASSERT_EQ(bind(socketAtName.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         }},
    };
    // A load that waits for a FIFO's writer fails the test here, not by a hang.
    alarm(10);
    for (const auto& planting : cases) {
        SCOPED_TRACE(planting.what);
        fs::remove(file_);
        planting.plant();
        std::string log;
        Logging_SetSink([&](const Logging::Record& record) { log += record.text; });
        KeyPtr app = App();
        EXPECT_EQ(ValueNames(*app), Names{});
        Set(*app, u"z", 1U);
        app.reset();
        Logging_SetSink(nullptr);

        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
        EXPECT_EQ(ValueNames(*App()), Names{u"z"});
        EXPECT_THAT(log, testing::AllOf(HasSubstr(file_), HasSubstr("no regular file")));
    }
    alarm(0);
    EXPECT_EQ(ReadFile(target), original) << "the file outside was written";
}

TEST_F(KeyFile, AWriteBackThatWaitsForALockHoldsUpNoOtherKeyOfItsOpening) {
    WriteApp(kTwoValues);
    const KeyPtr company = Company();
    KeyPtr app = OpenKey(*company, u"App");
    const KeyPtr other = CreateKey(*company, u"Other");
    Set(*app, u"z", 1U);
    ReadLockHolder holder(file_);

    Inbox<bool> waiting;
    beforeLock = [&, first = true](bool exclusive) mutable {
        if (exclusive && std::exchange(first, false)) {
            waiting.Put(true);
        }
        return 0;
    };
    std::atomic<bool> written = false;
    std::jthread releaser([&] {
        app.reset();
        written = true;
    });
    waiting.Take();
    Set(*other, u"o", 2U);
    EXPECT_EQ(std::get<std::uint32_t>(Get(*other, u"o")), 2U);
    EXPECT_FALSE(written) << "the other key waited for the write-back";

    holder.Release();
    releaser.join();
    beforeLock = nullptr;
    EXPECT_EQ(std::get<std::uint32_t>(Get(*App(), u"z")), 1U);
}

TEST_F(KeyFile, WithoutTheLockNothingIsWrittenAndTheLogSaysSo) {
    WriteApp(kTwoValues);
    const std::string before = ReadFile(file_);
    KeyPtr app = App();
    Set(*app, u"z", 1U);

    std::string log;
    Logging_SetSink([&](const Logging::Record& record) { log += record.text; });
    beforeLock = [first = true](bool) mutable { return std::exchange(first, false) ? ENOLCK : 0; };
    app.reset();
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_THAT(log, testing::AllOf(HasSubstr("App"), HasSubstr("Failed to lock the file.")));
}

TEST_F(KeyFile, AFailingDiskIsAnErrorThatKeepsTheOldFileAndLeavesNoTemporaryOne) {
    const struct {
        const char* what;
        /// Run in a child process whose own small disk covers the folder; false if it could not be done.
        std::function<bool()> fail;
        const char* text;
        std::set<std::string> files;
    } cases[] = {
        {"a full disk", [this] { return FillDisk(folder_, "filler"); }, "The disk is full.", {"App.config", "filler"}},
        {"a read-only file system", [this] { return MakeReadOnly(folder_); }, "The file is read-only.", {"App.config"}},
        {"a device that fails",
         [] { return onSync = [](int) { return errno = EIO, -1; }, true; },
         "Error occurred while writing to the file.",
         {"App.config"}},
    };
    fs::create_directories(folder_);
    for (const auto& disk : cases) {
        SCOPED_TRACE(disk.what);
        Process child([&] {
            if (!MountSmallDisk(folder_)) {
                return 77;
            }
            WriteApp(kTwoValues);
            const std::string before = ReadFile(file_);
            KeyPtr app = App();
            Set(*app, u"z", 1U);
            if (!disk.fail()) {
                return 78;
            }
            std::string log;
            Logging_SetSink([&](const Logging::Record& record) { log += record.text; });
            // An assertion would end the child here.
            app.reset();
            Logging_SetSink(nullptr);
            EXPECT_EQ(ReadFile(file_), before);
            EXPECT_EQ(Files(), disk.files);
            EXPECT_THAT(log, testing::AllOf(HasSubstr(file_), HasSubstr(disk.text)));
            return HasFailure() ? 1 : 0;
        });
        const std::string output = child.ReadAll();
        const int exitCode = child.Wait();
        if (exitCode == 77) {
            GTEST_SKIP() << "needs a mount namespace";
        }
        EXPECT_EQ(exitCode, 0) << output;
    }
}

TEST_F(KeyFile, RootWithAnotherNameIsReported) {
    WriteApp("");
    WriteFile(file_, R"(<registry name="Other"/>)");
    EXPECT_DEATH(App(), "ATTR_NAME");
}

TEST_F(KeyFile, KeepsItsModeAndIsSyncedBeforeTheRenameAndItsFolderAfter) {
    umask(022);
    App();
    EXPECT_EQ(Status(file_).st_mode & ALLPERMS, 0644U);

    for (const mode_t mode : {0600U, 0666U}) {
        ASSERT_EQ(chmod(file_.c_str(), mode), 0);
        std::vector<std::pair<std::string, bool>> synced;
        onSync = [&](int descriptor) {
            synced.emplace_back(fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor)).filename(),
                                fs::exists(file_ + ".tmp"));
            return 0;
        };
        Set(*App(), u"mode", mode);
        EXPECT_EQ(Status(file_).st_mode & ALLPERMS, mode);
        EXPECT_EQ(synced, (decltype(synced){{"App.config.tmp", true}, {"Quendry", false}}));
    }
}

TEST_F(KeyFile, KeepsItsOwnerWhereItMay) {
    SKIP_UNLESS_ROOT("to give a file away");
    constexpr uid_t kOwner = 12345;
    WriteApp("");
    ASSERT_EQ(chown(file_.c_str(), kOwner, kNobody), 0);
    ASSERT_EQ(chmod(file_.c_str(), 0660), 0);
    Set(*App(), u"byRoot", 1U);
    EXPECT_EQ(Status(file_).st_uid, kOwner);
    EXPECT_EQ(Status(file_).st_gid, kNobody);

    // A member of the group cannot keep the owner, and must get past what root left behind when it died.
    for (const std::string& folder : {top_.Path(), top_ / "etc", folder_}) {
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    WriteFile(file_ + ".tmp", "half written");
    Process member([this] {
        BecomeNobody();
        Set(*App(), u"byMember", 1U);
        return 0;
    });
    ASSERT_EQ(member.Wait(), 0);
    EXPECT_EQ(ValueNames(*App()), (Names{u"byMember", u"byRoot"}));
    EXPECT_EQ(Status(file_).st_mode & ALLPERMS, 0660U);
}

}  // namespace
}  // namespace Testing
