#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Testing {

/// How long a test waits for something that must happen. Only a failing test ever waits this long.
inline constexpr std::chrono::seconds kPatience{60};

/// Carries values from callbacks on other threads to the test, in order.
template <typename T>
class Inbox {
public:
    void Put(T value) {
        const std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        arrived_.notify_all();
    }

    /// A callback that calls Put. The inbox must outlive its calls.
    auto Callback() {
        return [this](T value) { Put(std::move(value)); };
    }

    /// Waits for the next value; throws, and so fails the test, when none comes. `what` names what is still awaited.
    T Take(std::chrono::seconds patience = kPatience, const char* what = "anything") {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, patience, [this] { return !values_.empty(); })) {
            throw std::runtime_error(std::string("nothing arrived: still waiting for ") + what);
        }
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    bool IsEmpty() const {
        const std::lock_guard lock(mutex_);
        return values_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<T> values_;
};

}  // namespace Testing
