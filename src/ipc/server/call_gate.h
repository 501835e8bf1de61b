#pragma once

#include <atomic>
#include <cstdint>

#include <corvalux/base/event.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// Lets any number of threads use something until its owner closes the gate and waits for them to leave.
/// Passing takes no lock and never blocks. The gate starts open, and must outlive every pass.
class CallGate : Common::NonCopyable {
public:
    /// Keeps Close waiting for a scope. False if the gate is closed.
    class Pass : Common::NonCopyable {
    public:
        explicit Pass(CallGate& gate) : gate_(gate), admitted_((gate.state_.fetch_add(1) & kClosed) == 0) {}
        ~Pass() {
            if (gate_.state_.fetch_sub(1) == kClosed + 1) {
                gate_.emptied_.Set();
            }
        }

        explicit operator bool() const { return admitted_; }

    private:
        CallGate& gate_;
        const bool admitted_;
    };

    /// Open and Close belong to the owner's thread, which holds no pass.
    void Open() { state_.fetch_and(~kClosed); }
    void Close() {
        state_.fetch_or(kClosed);
        while (state_.load() != kClosed) {
            emptied_.Wait();
        }
    }

private:
    static constexpr std::uint32_t kClosed = 1U << 31;

    /// kClosed, plus the number of passes.
    std::atomic<std::uint32_t> state_{0};
    Common::Event emptied_{false, false};
};

}  // namespace Corvalux
