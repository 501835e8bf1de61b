#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>

#include <corvalux/base/non_copyable.h>

namespace Common {

/// A routine on a thread of its own, which starts with every signal blocked.
/// The object belongs to one thread, which calls Wait or Terminate before destroying it.
class Thread : NonCopyable {
public:
    /// Returns the exit code, and must not throw. It is destroyed on the new thread.
    using Routine = std::function<std::uint32_t()>;

    /// The exit code until the routine has returned.
    static constexpr std::uint32_t kStillRunning = 0xFFFFFFFF;

    /// Steps on the range of the thread's scheduling policy. The default policy has only Lowest.
    enum class Priority : std::uint32_t { Lowest, BelowNormal, Normal, Highest };

    /// Starts the routine at once. If the system has no thread to give, it reports an assertion and StartError tells.
    explicit Thread(Routine routine);
    /// A thread that was not waited for is reported, and runs on by itself.
    ~Thread();

    /// 0, or the errno value for which the thread could not be started.
    int StartError() const { return startError_; }

    /// Joins the thread. Does nothing the second time.
    void Wait();
    /// Joins the thread if its routine ends within `millisec`.
    bool Wait(std::uint32_t millisec);
    /// Cancels the routine wherever it is and joins the thread. A last resort: what the routine held may be lost.
    void Terminate();

    /// 0 once the thread has been joined.
    pthread_t GetHandle() const { return handle_; }
    void SetPriority(Priority level);
    Priority GetPriority() const;
    std::uint32_t GetExitCode() const;

private:
    struct Data;

    static void* Entry(void* argument);

    const std::shared_ptr<Data> data_;
    pthread_t handle_ = 0;
    int startError_ = 0;
};

/// Starts `entry` as pthread_create does, but with every signal blocked, so that the host's signals reach the host's
/// own threads. Returns 0 or an errno value.
int CreateThreadWithoutSignals(pthread_t& handle, const pthread_attr_t* attributes, void* (*entry)(void*),
                               void* argument);

/// Sleeps for the whole time, signals or not.
void Sleep(std::uint32_t millisec);

inline pthread_t CurrentThreadId() {
    return pthread_self();
}

}  // namespace Common
