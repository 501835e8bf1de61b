#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/client.h"
#include "support/errors.h"
#include "support/usage.h"
#include "system/server_process.h"

// What the trials of load and faults share. They run at small sizes unless CORVALUX_SOAK gives a percentage of the
// full ones, as scripts/soak does.
namespace Soak {

namespace Errors = Corvalux::Errors;
using Clock = std::chrono::steady_clock;
using Testing::Eventually;
using Testing::ServerProcess;

inline constexpr std::uint32_t kAnHourMs = 3'600'000;
inline constexpr std::int64_t kKibPerMib = 1024;

int Size(int small, int full);
/// Speed is judged only at the full sizes, which are run on a quiet machine.
bool IsFullSize();

/// Prints one of the trial's figures.
void Report(std::string_view what, std::int64_t figure);
std::int64_t MillisecondsSince(Clock::time_point start);
/// Prints how much memory has grown, and fails the test if that passes the limit. A sanitizer keeps freed memory, so
/// under one nothing is judged.
void ExpectGrowthWithin(std::string_view what, std::int64_t grownKib, std::int64_t limitKib);

/// Runs `work` for each index, each on a thread of its own. What one throws fails the test.
void InParallel(int threads, const std::function<void(int index)>& work);

/// What a process holds at rest.
class Baseline {
public:
    explicit Baseline(pid_t process);

    /// Waits until the process holds no more threads and descriptors than it did.
    testing::AssertionResult IsRegained() const;
    std::int64_t Descriptors() const { return descriptors_; }
    std::int64_t GrownKib() const { return Testing::ResidentKibOf(process_) - residentKib_; }

private:
    const pid_t process_;
    std::int64_t threads_ = 0;
    std::int64_t descriptors_ = 0;
    std::int64_t residentKib_ = 0;
};

/// The example server, and this process as its client.
class Trial : public testing::Test {
public:
    /// Lets both open as many descriptors as the system allows.
    static void SetUpTestSuite();

protected:
    /// Single sign-on, a password over a plain connection, and a password over TLS.
    static constexpr int kRoads = 3;

    pid_t ServerId() { return server_.Child().Id(); }
    /// Takes the roads in turn.
    std::unique_ptr<Binding::AccessPoint> ConnectBy(int road) const;
    /// Logs in and makes a call by each road.
    void ExpectHonestClientsServed() const;

    ServerProcess server_;
    const Testing::TempDir pins_;
    const Example::Client client_{pins_.Path()};
};

}  // namespace Soak
