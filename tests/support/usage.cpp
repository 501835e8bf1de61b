#include "support/usage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

namespace Testing {
namespace {

using std::filesystem::directory_iterator;
using std::filesystem::path;

/// The fields of a "stat" file, by their numbers in proc(5).
enum class Field { State = 3, UserTicks = 14, SystemTicks = 15, ResidentPages = 24 };

path FolderOf(pid_t process) {
    return path("/proc") / std::to_string(process);
}

std::int64_t CountEntries(const path& folder) {
    return std::distance(directory_iterator(folder), directory_iterator());
}

/// Empty if the process or thread has gone.
std::string ReadField(const path& folder, Field field) {
    std::string line;
    std::getline(std::ifstream(folder / "stat"), line);
    // The second field is a name in brackets, which may hold anything.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string text;
    for (int number = static_cast<int>(Field::State); number <= static_cast<int>(field); ++number) {
        fields >> text;
    }
    return text;
}

std::int64_t ReadNumber(pid_t process, Field field) {
    return std::stoll(ReadField(FolderOf(process), field));
}

}  // namespace

std::int64_t ThreadsOf(pid_t process) {
    return CountEntries(FolderOf(process) / "task");
}

std::int64_t DescriptorsOf(pid_t process) {
    return CountEntries(FolderOf(process) / "fd");
}

std::int64_t ResidentKibOf(pid_t process) {
    return ReadNumber(process, Field::ResidentPages) * (getpagesize() / 1024);
}

std::chrono::milliseconds ProcessorTimeOf(pid_t process) {
    const std::int64_t ticks = ReadNumber(process, Field::UserTicks) + ReadNumber(process, Field::SystemTicks);
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

std::size_t MappedBytes() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(getpagesize());
}

AddressSpaceLimit::AddressSpaceLimit(std::size_t room) {
    getrlimit(RLIMIT_AS, &usual_);
    const rlimit tight{MappedBytes() + room, usual_.rlim_max};
    if (setrlimit(RLIMIT_AS, &tight) != 0) {
        throw std::system_error(errno, std::generic_category(), "setrlimit");
    }
}

AddressSpaceLimit::~AddressSpaceLimit() {
    setrlimit(RLIMIT_AS, &usual_);
}

// Threads are looked at one after the other, so a single look can miss work that passes between them.
bool ComesToRest(pid_t process) {
    constexpr int kLooks = 10;
    const auto waits = [caller = std::to_string(gettid())](const path& thread) {
        return thread.filename() == caller || ReadField(thread, Field::State) == "S";
    };
    int looks = 0;
    return Eventually([&] {
        looks =
            std::all_of(directory_iterator(FolderOf(process) / "task"), directory_iterator(), waits) ? looks + 1 : 0;
        return looks == kLooks;
    });
}

}  // namespace Testing
