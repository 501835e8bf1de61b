#pragma once

#include <utility>

#include <corvalux/base/non_copyable.h>

namespace Common {

/// A static object that is never destroyed, because other threads may still use it while the process exits:
/// `static Immortal<Cache> cache;`.
template <typename T>
class Immortal : NonCopyable {
public:
    template <typename... Arguments>
    explicit Immortal(Arguments&&... arguments) : value_(std::forward<Arguments>(arguments)...) {}
    ~Immortal() {}  // NOLINT(modernize-use-equals-default): a union's member is destroyed only by hand.

    T& operator*() { return value_; }
    T* operator->() { return &value_; }

private:
    union {
        T value_;
    };
};

}  // namespace Common
