#include "ipc/transport/call_load.h"

#include <algorithm>
#include <utility>

namespace Corvalux::Libevent {

void CallLoad::Admit(std::size_t bytes) {
    const Common::MutexLock lock(mutex_);
    calls_.fetch_add(1, std::memory_order_release);
    bytes_.fetch_add(bytes, std::memory_order_release);
}

std::function<void()> CallLoad::Release(std::size_t bytes) {
    const Common::MutexLock lock(mutex_);
    // A handler that both throws and completes would give its request back twice.
    if (calls_.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    bytes_.fetch_sub(std::min(bytes, bytes_.load(std::memory_order_relaxed)), std::memory_order_release);
    if (calls_.fetch_sub(1, std::memory_order_release) == 1 && phase_ == Phase::Finishing) {
        phase_ = Phase::Closing;
        return std::exchange(close_, nullptr);
    }
    return nullptr;
}

bool CallLoad::EndInput(std::function<void()> close) {
    const Common::MutexLock lock(mutex_);
    if (phase_ != Phase::Reading) {
        return false;
    }
    if (calls_.load(std::memory_order_relaxed) == 0) {
        phase_ = Phase::Closing;
        return true;
    }
    phase_ = Phase::Finishing;
    close_ = std::move(close);
    return false;
}

}  // namespace Corvalux::Libevent
