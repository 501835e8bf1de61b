#include "ipc/transport/call_load.h"

#include <algorithm>
#include <utility>

namespace Corvalux::Libevent {

void CallLoad::Admit(std::size_t bytes) {
    // Only the loop thread admits, and it also ends the input, so the phase cannot change meanwhile.
    calls_.fetch_add(1, std::memory_order_release);
    bytes_.fetch_add(bytes, std::memory_order_release);
}

std::function<void()> CallLoad::Release(std::size_t bytes) {
    // A call that leaves others under way cannot be the one to close, and needs no lock.
    std::size_t calls = calls_.load(std::memory_order_relaxed);
    while (calls > 1) {
        if (calls_.compare_exchange_weak(calls, calls - 1, std::memory_order_acq_rel)) {
            GiveBack(bytes);
            return nullptr;
        }
    }
    const Common::MutexLock lock(mutex_);
    // A handler that both throws and completes would give its request back twice.
    calls = calls_.load(std::memory_order_relaxed);
    while (calls > 0 && !calls_.compare_exchange_weak(calls, calls - 1, std::memory_order_acq_rel)) {
    }
    if (calls == 0) {
        return nullptr;
    }
    GiveBack(bytes);
    if (calls == 1 && phase_ == Phase::Finishing) {
        phase_ = Phase::Closing;
        return std::exchange(close_, nullptr);
    }
    return nullptr;
}

void CallLoad::GiveBack(std::size_t bytes) {
    std::size_t held = bytes_.load(std::memory_order_relaxed);
    while (!bytes_.compare_exchange_weak(held, held - std::min(bytes, held), std::memory_order_release)) {
    }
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
