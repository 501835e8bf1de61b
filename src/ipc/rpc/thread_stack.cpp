#include "ipc/rpc/thread_stack.h"

#include <sys/mman.h>

#include <cerrno>
#include <csignal>

#include "base/scope_exit.h"

namespace Corvalux {

ThreadStack::~ThreadStack() {
    if (mapping_ != nullptr) {
        munmap(mapping_, guardSize_ + stackSize_);
    }
}

int ThreadStack::Start(pthread_t& handle, void* (*entry)(void*), void* argument) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const Common::ScopeExit destroy([&] { pthread_attr_destroy(&attributes); });

    if (mapping_ == nullptr) {
        if (const int failure = Map(attributes)) {
            return failure;
        }
    }
    if (const int failure = pthread_attr_setstack(&attributes, mapping_ + guardSize_, stackSize_)) {
        return failure;
    }
    // Given to the new thread alone, the mask spares the caller the two calls that would block and restore its own.
    sigset_t all;
    sigfillset(&all);
    if (const int failure = pthread_attr_setsigmask_np(&attributes, &all)) {
        return failure;
    }
    return pthread_create(&handle, &attributes, entry, argument);
}

int ThreadStack::Map(const pthread_attr_t& defaults) {
    pthread_attr_getguardsize(&defaults, &guardSize_);
    pthread_attr_getstacksize(&defaults, &stackSize_);
    const std::size_t size = guardSize_ + stackSize_;

    void* const mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return errno;
    }
    if (mprotect(mapping, guardSize_, PROT_NONE) != 0) {
        const int failure = errno;
        munmap(mapping, size);
        return failure;
    }
    // Before Linux 6.7 the first touch could bring in a huge page, two megabytes for every stack.
    madvise(mapping, size, MADV_NOHUGEPAGE);

    mapping_ = static_cast<std::byte*>(mapping);
    return 0;
}

}  // namespace Corvalux
