/*
 * Scales the trials by a percentage from the environment, and measures what a process holds before
 * and after them. A Baseline is taken once the process has come to rest, and IsRegained later
 * polls the live counts against it. Trial numbers its ways to log in, so that a loop or a round
 * counter can go through them.
 */
#include "system/soak/trial.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <thread>
#include <vector>

#include "base/catch_error.h"

namespace Soak {
namespace {

constexpr int kWhole = 100;

int Percentage() {
    const char* const text = std::getenv("CORVALUX_SOAK");
    return text != nullptr ? std::stoi(text) : 0;
}

}  // namespace

int Size(int small, int full) {
    // With 4 and 100, 20 percent gives 20, while 3 percent gives 3 and is raised to 4. Above 100
    // percent the result exceeds `full`. The product is formed in 64 bits so that it cannot
    // overflow.
    return std::max(small, static_cast<int>(std::int64_t{full} * Percentage() / kWhole));
}

bool IsFullSize() {
    return Percentage() >= kWhole && !SANITIZED;
}

void Report(std::string_view what, std::int64_t figure) {
    std::cout << std::setw(12) << figure << ' ' << what << std::endl;
}

std::int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void ExpectGrowthWithin(std::string_view what, std::int64_t grownKib, std::int64_t limitKib) {
    Report("KiB more " + std::string(what), grownKib);
    EXPECT_TRUE(SANITIZED || grownKib <= limitKib) << what << ": more than " << limitKib << " KiB";
}

void InParallel(int threads, const std::function<void(int)>& work) {
    std::vector<std::jthread> running;
    for (int index = 0; index < threads; ++index) {
        // The index is copied because the loop changes it. An exception that left the thread would
        // terminate the program, so it is caught and turned into a test failure. The jthreads are
        // joined on return, which keeps `work` valid for them.
        running.emplace_back([&work, index] { EXPECT_OK(Common::CatchError(Common::Here(), [&] { work(index); })); });
    }
}

Baseline::Baseline(pid_t process) : process_(process) {
    EXPECT_TRUE(Testing::ComesToRest(process));
    threads_ = Testing::ThreadsOf(process);
    descriptors_ = Testing::DescriptorsOf(process);
    residentKib_ = Testing::ResidentKibOf(process);
}

testing::AssertionResult Baseline::IsRegained() const {
    const auto regained = [this] {
        return Testing::ThreadsOf(process_) <= threads_ && Testing::DescriptorsOf(process_) <= descriptors_;
    };
    if (Eventually(regained)) {
        return testing::AssertionSuccess();
    }
    // The counts are read anew for the message, so they may differ from those last compared.
    return testing::AssertionFailure() << "threads went from " << threads_ << " to " << Testing::ThreadsOf(process_)
                                       << ", descriptors from " << descriptors_ << " to "
                                       << Testing::DescriptorsOf(process_);
}

void Trial::SetUpTestSuite() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges, and children
    // started later inherit it.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::unique_ptr<Binding::AccessPoint> Trial::ConnectBy(int road) const {
    if (road % kRoads == 0) {
        return Example::Connect(server_.Pipe());
    }
    return Example::Connect(road % kRoads == 1 ? server_.Plain() : server_.Tls());
}

void Trial::ExpectHonestClientsServed() const {
    for (int road = 0; road < kRoads; ++road) {
        EXPECT_OK(Testing::Thrown([&] { EXPECT_EQ(Example::Echo(*ConnectBy(road), u"honest"), u"honest"); })) << road;
    }
}

}  // namespace Soak
