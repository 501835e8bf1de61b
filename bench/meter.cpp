/*
 * Measures operations in two phases and prints the figures. The caller reports each operation as
 * it ends. The first ones only warm up, after which the clock, the count and the processor time
 * start afresh.
 */
#include "meter.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>

namespace Bench {

Period Period::Of(unsigned milliseconds) {
    // For 1,000 ms this gives 200 ms of warm-up and then 1,000 ms of measuring.
    const Seconds measured = std::chrono::milliseconds(milliseconds);
    return {.warmUp = measured / 5, .measured = measured};
}

double ProcessorSeconds(pid_t process) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    Require(process == 0 || clock_getcpuclockid(process, &clock) == 0, "the server's processor clock is not there.");
    timespec time{};
    Require(clock_gettime(clock, &time) == 0, "a processor clock cannot be read.");
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double Meter::BothProcessesSeconds() const {
    return ProcessorSeconds(0) + (server_ != 0 ? ProcessorSeconds(server_) : 0.0);
}

double Meter::ProcessorMicrosecondsEach() const {
    return processorSeconds_ * 1e6 / static_cast<double>(operations_);
}

bool Meter::Count() {
    // Operations that were under way when the period ended still arrive here. They leave the count
    // and latest_ alone, and so do not change the rate.
    if (phase_ == Phase::Over) {
        return false;
    }
    latest_ = Clock::now();
    ++operations_;
    if (phase_ == Phase::WarmingUp) {
        if (latest_ - start_ >= period_.warmUp || operations_ >= period_.maxOperations / 10) {
            phase_ = Phase::Measuring;
            // The operation that ends the warm-up is not counted itself: its end is where the
            // measured time begins.
            start_ = latest_;
            operations_ = 0;
            processorSeconds_ = BothProcessesSeconds();
        }
    } else if (latest_ - start_ >= period_.measured || operations_ >= period_.maxOperations) {
        phase_ = Phase::Over;
        processorSeconds_ = BothProcessesSeconds() - processorSeconds_;
    }
    return phase_ != Phase::Over;
}

bool Meter::Lap() {
    // Read before Count can change the phase, so the lap that ends the warm-up is dropped and the
    // one that ends the measuring is kept.
    const bool measuring = phase_ == Phase::Measuring;
    const Clock::time_point previous = latest_;
    const bool goesOn = Count();
    if (measuring) {
        laps_.push_back(latest_ - previous);
    }
    return goesOn;
}

double Meter::MedianMicroseconds() {
    std::sort(laps_.begin(), laps_.end());
    // The upper of the two middle laps when their number is even: of 4, the third. With no laps,
    // at() throws.
    return std::chrono::duration<double, std::micro>(laps_.at(laps_.size() / 2)).count();
}

void Report(std::string_view name, std::string_view workload, double value, std::string_view unit) {
    std::cout << name << '\t' << workload << '\t' << std::fixed << std::setprecision(1) << value << '\t' << unit
              << std::endl;
}

void Require(bool holds, std::string_view complaint) {
    if (!holds) {
        std::cerr << "The benchmark has failed: " << complaint << '\n';
        // Runs no destructors and no exit handlers, which could wait for threads that are still at
        // work.
        std::_Exit(EXIT_FAILURE);
    }
}

void Require(const Common::Error& result) {
    if (result) {
        Require(false, Common::Describe(result));
    }
}

}  // namespace Bench
