#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <corvalux/base/non_copyable.h>
#include <corvalux/base/unique_fd.h>

namespace Testing {

/// The account `nobody`, and its group.
inline constexpr uid_t kNobody = 65534;

/// A child process whose standard output the test reads. One that still runs is killed when the object goes, or
/// when the thread that started it ends.
class Process : Common::NonCopyable {
public:
    /// Runs a program, found through PATH. `environment` holds further "NAME=value" entries.
    explicit Process(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});
    /// Runs a function in a fork of this process, which should have no other thread; its result is the exit code.
    explicit Process(const std::function<int()>& body);
    ~Process();

    pid_t Id() const { return pid_; }
    /// The next line without its end, or nothing at the end of the output. Throws when the child says nothing.
    std::optional<std::string> ReadLine();
    /// The rest of the output.
    std::string ReadAll();
    void Signal(int signal) const;
    /// Waits for the end. Gives the exit code, or 128 plus the number of the signal that ended the child.
    int Wait();

private:
    bool ReadMore();

    pid_t pid_ = 0;
    Common::UniqueFd output_;
    std::string unread_;
};

struct Outcome {
    int exitCode;
    std::string output;
};

/// Runs a program to its end.
Outcome Run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});

/// Makes the whole process `nobody`, for good. For a child of a test that runs as root.
void BecomeNobody();

}  // namespace Testing

#define SKIP_UNLESS_ROOT(why) \
    if (geteuid() != 0)       \
    GTEST_SKIP() << "needs root " << (why)
