// usage: soak_leaver FOLDER MICROSECONDS
// Exits so long after its traffic has got going, with both halves of the library initialised and busy.
#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

#include "support/usage.h"
#include "system/soak/whole_host.h"

namespace {

constexpr int kThreads = 4;

std::atomic<bool> windingDown = false;
std::atomic<int> busyThreads = kThreads;

/// Runs after the exit handlers, as a slow library's destructor would. Threads get time to trip over what has gone.
[[gnu::destructor]] void Linger() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // That sanitizer takes a thread that has ended, and is just about to be joined, for a leak.
    if (THREAD_SANITIZER) {
        windingDown = true;
        Testing::Eventually([] { return busyThreads == 0; });
        Testing::ComesToRest(getpid());
    }
}

}  // namespace

int main(int, char** argv) {
    const Soak::WholeHost host(argv[1]);
    std::latch going(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        std::thread([&] {
            host.MakeTraffic();
            going.count_down();
            while (!windingDown) {
                host.MakeTraffic();
            }
            --busyThreads;
        }).detach();
    }
    going.wait();
    std::this_thread::sleep_for(std::chrono::microseconds(std::stoi(argv[2])));
    std::exit(0);
}
