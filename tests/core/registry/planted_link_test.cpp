#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>

#include <corvalux/base/unique_fd.h>

#include "base/file_step.h"
#include "registry_fixture.h"
#include "support/process.h"
#include "system_calls.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;

struct Pipe {
    Common::UniqueFd readEnd;
    Common::UniqueFd writeEnd;
};

Pipe OpenPipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    return {Common::UniqueFd(ends[0]), Common::UniqueFd(ends[1])};
}

/// A process of the account `nobody`, which puts a symbolic link where the test asks, replacing what stands there.
class Planter {
public:
    Planter() : commands_(OpenPipe()), process_([this] { return Serve(); }) { commands_.readEnd.Reset(); }

    void Plant(const std::string& link, const std::string& target) {
        const std::string command = link + '\0' + target + '\0';
        const int to = commands_.writeEnd.Get();
        ASSERT_EQ(write(to, command.data(), command.size()), static_cast<ssize_t>(command.size()));
        ASSERT_EQ(process_.ReadLine(), "planted") << link;
    }

private:
    /// In the child, which must not allocate.
    int Serve() {
        commands_.writeEnd.Reset();
        BecomeNobody();
        std::array<char, 2 * PATH_MAX> command{};
        std::size_t filled = 0;
        for (;;) {
            const ssize_t got = read(commands_.readEnd.Get(), command.data() + filled, command.size() - filled);
            if (got <= 0) {
                return 0;
            }
            filled += static_cast<std::size_t>(got);
            const std::string_view text(command.data(), filled);
            const std::size_t linkEnd = text.find('\0');
            const std::size_t targetEnd = text.find('\0', linkEnd + 1);
            if (targetEnd == std::string_view::npos) {
                continue;
            }
            unlink(command.data());
            const bool planted = symlink(command.data() + linkEnd + 1, command.data()) == 0;
            constexpr std::string_view kPlanted = "planted\n";
            constexpr std::string_view kRefused = "refused\n";
            const std::string_view answer = planted ? kPlanted : kRefused;
            if (write(STDOUT_FILENO, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
                return 1;
            }
            filled = 0;
        }
    }

    Pipe commands_;
    Process process_;
};

struct FileState {
    std::string contents;
    uid_t owner;
    gid_t group;
    mode_t mode;

    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out) {
    *out << '"' << state.contents << "\" " << state.owner << ':' << state.group << " 0" << std::oct << state.mode;
}

FileState StateOf(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
    return {ReadFile(path), status.st_uid, status.st_gid, status.st_mode & ALLPERMS};
}

class PlantedLink : public RegistryFixture {
protected:
    ~PlantedLink() override { Common::Testing::SetFileStepHook(nullptr); }
};

TEST_F(PlantedLink, WriteBackInAFolderOpenToAllWritesAndGivesAwayNoFileOutside) {
    SKIP_UNLESS_ROOT("to write keys back while another account plants links");
    const std::string outside = top_ / "outside";
    const std::string victims[] = {outside + "/secret", outside + "/other"};
    fs::create_directories(outside);
    for (const std::string& victim : victims) {
        WriteFile(victim, "root's own");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }
    const FileState untouched = StateOf(victims[0]);

    // A damaged key file of the other account's makes root write twice: the damaged copy, and then the key.
    WriteApp("");
    WriteFile(file_, "<registry name=\"App\"><value");
    ASSERT_EQ(chown(file_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    for (const std::string& folder : {top_.Path(), top_ / "etc"}) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);

    Planter planter;
    planter.Plant(file_ + ".damaged", victims[1]);
    // Each time that root is about to make the temporary file, the link is there first. Left alone at the retry.
    int creations = 0;
    Common::Testing::SetFileStepHook([&](Common::FileStep step, int, const char* name) {
        if (step == Common::FileStep::Create && name == std::string_view("App.config.tmp") && creations++ % 2 == 0) {
            planter.Plant(file_ + ".tmp", victims[0]);
        }
    });
    for (const std::uint32_t round : {1U, 2U}) {
        Set(*App(), u"x", round);
    }
    Common::Testing::SetFileStepHook(nullptr);

    for (const std::string& victim : victims) {
        EXPECT_EQ(StateOf(victim), untouched) << victim;
    }
    EXPECT_EQ(creations, 6);
    EXPECT_EQ(std::get<std::uint32_t>(Get(*App(), u"x")), 2U);
    EXPECT_EQ(StateOf(file_ + ".damaged"), (FileState{"<registry name=\"App\"><value", kNobody, kNobody, 0644}));
    EXPECT_EQ(StateOf(file_).owner, kNobody);
    EXPECT_EQ(Files(), (std::set<std::string>{"App.config", "App.config.damaged"}));
}

TEST_F(PlantedLink, CopiesTakeTheOwnerAndModeOfTheFileThatWasReadNotOfWhatTheNameLeadsToNow) {
    SKIP_UNLESS_ROOT("to have another account swap the key file");
    constexpr char kDamagedText[] = "<registry name=\"App\"><value";
    WriteApp("");
    WriteFile(file_, kDamagedText);
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
    for (const std::string& folder : {top_.Path(), top_ / "etc"}) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    const std::string theirs = top_ / "theirs";
    WriteFile(theirs, "the other account's");
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
    const FileState untouched = StateOf(theirs);

    Planter planter;
    // Once root has read and locked the key file, and is about to copy it.
    Common::Testing::SetFileStepHook([&, first = true](Common::FileStep step, int, const char* name) mutable {
        if (step == Common::FileStep::Create && name == std::string_view("App.config.tmp") && first) {
            first = false;
            planter.Plant(file_, theirs);
        }
    });
    Set(*App(), u"x", 1U);
    Common::Testing::SetFileStepHook(nullptr);

    EXPECT_EQ(StateOf(file_ + ".damaged"), (FileState{kDamagedText, 0, 0, 0600}));
    const FileState written = StateOf(file_);
    EXPECT_EQ(written.owner, 0U);
    EXPECT_EQ(written.mode, 0600U);
    EXPECT_EQ(StateOf(theirs), untouched);
}

TEST_F(PlantedLink, AKeyFolderSwappedForALinkWhileItIsOpenLeadsNowhere) {
    SKIP_UNLESS_ROOT("to have another account swap the key folder");
    const std::string outside = top_ / "outside";
    fs::create_directories(outside);
    WriteFile(outside + "/App.config", "root's own");
    ASSERT_EQ(chmod((outside + "/App.config").c_str(), 0600), 0);
    const FileState untouched = StateOf(outside + "/App.config");
    WriteApp("");
    ASSERT_EQ(chmod(top_.Path().c_str(), 0755), 0);
    // Moving a folder needs the right to write it, too.
    for (const std::string& folder : {top_ / "etc", folder_}) {
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }

    KeyPtr app = App();
    Set(*app, u"x", 1U);
    Process swapper([&] {
        BecomeNobody();
        return rename(folder_.c_str(), (top_ / "etc/moved").c_str()) == 0 &&
                       symlink(outside.c_str(), folder_.c_str()) == 0
                   ? 0
                   : 1;
    });
    ASSERT_EQ(swapper.Wait(), 0);
    app.reset();

    EXPECT_EQ(StateOf(outside + "/App.config"), untouched);
    EXPECT_NE(ReadFile(top_ / "etc/moved/App.config").find("name=\"x\""), std::string::npos);
}

}  // namespace
}  // namespace Testing
