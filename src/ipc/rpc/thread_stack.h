#pragma once

#include <pthread.h>

#include <cstddef>

#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// A stack of the default size, with its guard page, that one thread after another can run on.
///
/// The C library keeps only a few of its own stacks, and hands even those back to the kernel page by page when a
/// thread ends. Mapping them and faulting them in again costs several times as much as the thread itself.
class ThreadStack : Common::NonCopyable {
public:
    ThreadStack() = default;
    ~ThreadStack();

    /// Starts a thread with every signal blocked. It must be joined before the next Start and before the stack goes.
    /// Returns 0 or an errno value.
    int Start(pthread_t& handle, void* (*entry)(void*), void* argument);

private:
    int Map(const pthread_attr_t& defaults);

    /// The guard comes first: stacks grow downwards.
    std::byte* mapping_ = nullptr;
    std::size_t guardSize_ = 0;
    std::size_t stackSize_ = 0;
};

}  // namespace Corvalux
