#include <fcntl.h>

#include <atomic>

#include <corvalux/base/event.h>
#include <corvalux/core/file/notification_handler.h>

#include "local_dir_fixture.h"
#include "support/inbox.h"

namespace Testing {
namespace {

constexpr std::uint32_t kPatienceMs = std::chrono::milliseconds(kPatience).count();

/// Its destructor waits for the last reference, so a test also fails when one is leaked.
class Handler final : public NotificationHandler {
public:
    explicit Handler(std::function<void(rio_dir&)> action = [](rio_dir&) {}) : action_(std::move(action)) {}
    ~Handler() override {
        Release();
        EXPECT_TRUE(destroyed_.Wait(kPatienceMs));
    }

    void OnChange(rio_dir* directory) override {
        ++reports;
        reported.Set();
        action_(*directory);
    }

    std::atomic<int> reports = 0;
    Common::Event reported{false, false};

private:
    void Destroy() override { destroyed_.Set(); }

    const std::function<void(rio_dir&)> action_;
    Common::Event destroyed_{true, false};
};

/// The first look cannot be seen from outside, so this goes on changing the folder until a change is reported.
void ChangeUntilReported(const TempDir& folder, Handler& handler) {
    constexpr std::uint32_t kStepMs = 20;
    static std::time_t time = 0;
    for (std::uint32_t waited = 0; waited < kPatienceMs; waited += kStepMs) {
        const timespec times[] = {{0, UTIME_OMIT}, {++time, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.Path().c_str(), times, 0), 0);
        if (handler.reported.Wait(kStepMs)) {
            return;
        }
    }
    FAIL() << "no change was reported";
}

TEST(ChangeNotification, ReportsOnceAndKeepsLaterChangesUntilRearmed) {
    Handler handler;
    Handler witnessHandler;
    const TempDir folder;
    const TempDir witnessFolder;
    const auto dir = OpenPath(folder.Path());
    dir->EnableNotification(&handler);
    ASSERT_OK(dir->GetError());
    ChangeUntilReported(folder, handler);

    // Two looks at the witness would have had a look at the first folder between them, were that still polled.
    std::filesystem::remove(folder.Path());
    const auto witness = OpenPath(witnessFolder.Path());
    witness->EnableNotification(&witnessHandler);
    ChangeUntilReported(witnessFolder, witnessHandler);
    EXPECT_EQ(handler.reports, 1);

    dir->CheckNotification();
    EXPECT_TRUE(handler.reported.Wait(kPatienceMs));

    Handler successor;
    std::filesystem::create_directory(folder.Path());
    dir->EnableNotification(&successor);
    EXPECT_TRUE(successor.reported.Wait(kPatienceMs));
    EXPECT_EQ(handler.reports, 2);
    dir->EnableNotification(nullptr);
}

TEST(ChangeNotification, AHandlerCanRearmAndUnregisterThroughItsArgument) {
    const TempDir folder;
    Handler handler([&](rio_dir& directory) {
        if (handler.reports == 1) {
            directory.CheckNotification();
        }
        directory.EnableNotification(nullptr);
    });
    const auto dir = OpenPath(folder.Path());
    dir->EnableNotification(&handler);
    ChangeUntilReported(folder, handler);
    ChangeUntilReported(folder, handler);
}

TEST(ChangeNotification, ADirectoryMayBeDestroyedWhileItsHandlerRuns) {
    const TempDir folder;
    Common::Event destroyed(true, false);
    Inbox<std::string> paths;
    Handler handler([&](rio_dir& directory) {
        EXPECT_TRUE(destroyed.Wait(kPatienceMs));
        directory.CheckNotification();
        paths.Put(UnicodeToNative(directory.GetFullPath()));
    });
    auto dir = OpenPath(folder.Path());
    dir->EnableNotification(&handler);
    ChangeUntilReported(folder, handler);

    dir.reset();
    destroyed.Set();
    EXPECT_EQ(paths.Take(), folder / "");
}

}  // namespace
}  // namespace Testing
