#pragma once

#include <pthread.h>

#include <memory>
#include <system_error>

namespace Platform {

/// The calling thread's own T, made on first use. Throws when the system has no room for it.
/// Unlike a thread_local it can still be used by destructors that run while the thread or the process ends.
template <typename T>
T& PerThread() {
    static const pthread_key_t key = [] {
        pthread_key_t created = 0;
        if (const int failure = pthread_key_create(&created, [](void* value) { delete static_cast<T*>(value); })) {
            throw std::system_error(failure, std::generic_category());
        }
        return created;
    }();

    if (void* existing = pthread_getspecific(key)) {
        return *static_cast<T*>(existing);
    }
    auto value = std::make_unique<T>();
    if (pthread_setspecific(key, value.get()) != 0) {
        throw std::bad_alloc();
    }
    return *value.release();
}

}  // namespace Platform
