#pragma once

#include <cstddef>
#include <set>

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

}  // namespace Corvalux
