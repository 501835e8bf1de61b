#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;

TEST(SpecialDir, SetUserIdHostIgnoresTheHomeOfItsCaller) {
    SKIP_UNLESS_ROOT("to make a set-user-id program and run it as another user");
    // A copy beside which nobody else can put anything, and which the other user may run.
    const TempDir folder;
    const std::string probe = folder / "probe";
    fs::copy_file(SPECIAL_DIR_PROBE, probe);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    if (struct statvfs volume = {}; statvfs(folder.Path().c_str(), &volume) != 0 || (volume.f_flag & ST_NOSUID) != 0) {
        GTEST_SKIP() << "needs a temporary folder where set-user-id programs may run";
    }

    const struct {
        mode_t mode;
        bool asNobody;
        std::string_view expected;
    } cases[] = {
        {0755, false, "/home/chosen/"},
        {04755, true, "none"},
    };
    for (const auto& run : cases) {
        ASSERT_EQ(chmod(probe.c_str(), run.mode), 0);
        Process child([&] {
            if (run.asNobody) {
                BecomeNobody();
            }
            char* const arguments[] = {const_cast<char*>(probe.c_str()), nullptr};
            char* const environment[] = {const_cast<char*>("HOME=/home/chosen"), nullptr};
            execve(probe.c_str(), arguments, environment);
            return 127;
        });
        EXPECT_EQ(child.ReadLine(), run.expected) << std::oct << run.mode;
        EXPECT_EQ(child.Wait(), 0);
    }
}

}  // namespace
}  // namespace Testing
