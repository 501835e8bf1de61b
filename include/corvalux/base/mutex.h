#pragma once

#include <pthread.h>

#include <corvalux/base/non_copyable.h>
#include <corvalux/base/thread_annotations.h>

namespace Common {

/// A recursive lock for static storage. It is ready before any constructor has run and stays usable after every
/// destructor has, so the order of initialisation does not matter.
class CORVALUX_THREAD_ANNOTATION(capability("mutex")) StaticMutex : NonCopyable {
public:
    constexpr StaticMutex() = default;

    void Lock() CORVALUX_THREAD_ANNOTATION(acquire_capability()) NO_THREAD_SAFETY_ANALYSIS {
        pthread_mutex_lock(&mutex_);
    }
    /// Reports an assertion when the calling thread is not the owner.
    void Unlock() CORVALUX_THREAD_ANNOTATION(release_capability()) NO_THREAD_SAFETY_ANALYSIS {
        if (pthread_mutex_unlock(&mutex_) != 0) {
            ReportForeignUnlock();
        }
    }

protected:
    void Destroy() { pthread_mutex_destroy(&mutex_); }

private:
    static void ReportForeignUnlock();

    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

/// A recursive mutex: its owner may lock it again, and must unlock it as often.
class CORVALUX_THREAD_ANNOTATION(capability("mutex")) Mutex : public StaticMutex {
public:
    constexpr Mutex() = default;
    ~Mutex() { Destroy(); }
};

/// Holds a Mutex or a StaticMutex for a scope.
class CORVALUX_THREAD_ANNOTATION(scoped_lockable) MutexLock : NonCopyable {
public:
    explicit MutexLock(StaticMutex& mutex) CORVALUX_THREAD_ANNOTATION(acquire_capability(mutex)) : mutex_(mutex) {
        mutex_.Lock();
    }
    ~MutexLock() CORVALUX_THREAD_ANNOTATION(release_capability()) { mutex_.Unlock(); }

private:
    StaticMutex& mutex_;
};

}  // namespace Common
