#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>

namespace Corvalux {

class ServerConnection;

/// The password checks that are under way, and the logins by ticket or JSON Web Token that wait for their turn. Each
/// takes a thread for as long as the host's authenticator or handlers like, and anybody who can connect may ask for
/// one: without a limit, strangers could take the threads that the calls of logged-in users need. Any thread may call.
class PasswordChecks {
public:
    static constexpr std::size_t kMaxPerConnection = 8;
    static constexpr std::size_t kMaxInAll = 1024;

    /// False if there are too many. Otherwise End must follow, while the connection still exists.
    bool Begin(const ServerConnection* connection) {
        const Common::MutexLock lock(mutex_);
        if (running_.size() == kMaxInAll || running_.count(connection) == kMaxPerConnection) {
            return false;
        }
        running_.insert(connection);
        return true;
    }

    void End(const ServerConnection* connection) {
        const Common::MutexLock lock(mutex_);
        running_.erase(running_.find(connection));
    }

private:
    Common::Mutex mutex_;
    std::multiset<const ServerConnection*> running_ GUARDED_BY(mutex_);
};

/// The threads on which the checks run, each one check at a time, so that a slow check holds up no other. A thread
/// that has finished one waits a while for the next: a new thread for every login costs its creation, its end and a
/// wake of an idle processor, where handing a check to a waiting thread costs the wake alone. There are never more
/// threads than checks once ran at the same time, which PasswordChecks limits. Any thread may call.
class CheckThreads : public std::enable_shared_from_this<CheckThreads> {
public:
    /// How long a thread waits for the next check before it ends.
    static constexpr std::uint32_t kIdleMs = 1'000;

    /// Runs `check` on a thread that acts as the process. The check must not throw. When the system has no thread to
    /// give, the result is the errno value and nothing runs.
    Common::Error Run(std::function<void()> check);
    /// Ends the waiting threads, and any that finish a check later.
    void Stop();

private:
    struct Waiter;

    void Serve(std::function<void()> check);
    /// False once it is time for the thread to end. Otherwise `check` is the next one.
    bool AwaitNext(Waiter& waiter, std::function<void()>& check);

    Common::Mutex mutex_;
    bool stopped_ GUARDED_BY(mutex_) = false;
    /// Last in first out, so that the threads that are not needed reach their time-out and end.
    std::vector<Waiter*> waiting_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
