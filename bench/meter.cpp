#include "meter.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>

namespace Bench {

Period Period::Of(unsigned milliseconds) {
    const Seconds measured = std::chrono::milliseconds(milliseconds);
    return {.warmUp = measured / 5, .measured = measured};
}

bool Meter::Count() {
    if (phase_ == Phase::Over) {
        return false;
    }
    latest_ = Clock::now();
    ++operations_;
    if (phase_ == Phase::WarmingUp) {
        if (latest_ - start_ >= period_.warmUp || operations_ >= period_.maxOperations / 10) {
            phase_ = Phase::Measuring;
            start_ = latest_;
            operations_ = 0;
        }
    } else if (latest_ - start_ >= period_.measured || operations_ >= period_.maxOperations) {
        phase_ = Phase::Over;
    }
    return phase_ != Phase::Over;
}

bool Meter::Lap() {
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
    return std::chrono::duration<double, std::micro>(laps_.at(laps_.size() / 2)).count();
}

void Report(std::string_view name, std::string_view workload, double value, std::string_view unit) {
    std::cout << name << '\t' << workload << '\t' << std::fixed << std::setprecision(1) << value << '\t' << unit
              << std::endl;
}

void Require(bool holds, std::string_view complaint) {
    if (!holds) {
        std::cerr << "The benchmark has failed: " << complaint << '\n';
        std::_Exit(EXIT_FAILURE);
    }
}

void Require(const Common::Error& result) {
    if (result) {
        Require(false, Common::Describe(result));
    }
}

}  // namespace Bench
