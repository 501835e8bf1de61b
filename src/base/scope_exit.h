#pragma once

#include <utility>

#include <corvalux/base/non_copyable.h>

namespace Common {

/// Runs an action when the scope is left, however that happens.
template <typename Action>
class ScopeExit : NonCopyable {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (armed_) {
            action_();
        }
    }

    void Dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

}  // namespace Common
