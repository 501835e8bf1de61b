#include "platform/security/account.h"

#include <grp.h>

#include <cerrno>
#include <chrono>
#include <map>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/text.h>
#include <corvalux/base/user_account.h>
#include <corvalux/platform/security_core.h>

#include "base/immortal.h"

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;
using Ids = std::pair<uid_t, gid_t>;

// Every login needs an account, and the database may be a directory across the network. Yet a user who is taken out of
// a group must lose it promptly.
constexpr std::chrono::seconds kCacheLifetime{1};

constexpr std::size_t kUsualGroupCount = 64;

std::vector<gid_t> ListGroups(const std::string& userName, gid_t gid) {
    std::vector<gid_t> groups(kUsualGroupCount);
    for (;;) {
        int count = static_cast<int>(groups.size());
        const bool complete = getgrouplist(userName.c_str(), gid, groups.data(), &count) >= 0;
        // A failure that asks for no more room is glibc's way of saying that it ran out of memory.
        if (!complete && static_cast<std::size_t>(count) <= groups.size()) {
            throw std::bad_alloc();
        }
        groups.resize(count);
        if (complete) {
            return groups;
        }
    }
}

/// To a process that cannot open it, the database seems to know no user and no group. Only errno tells.
template <typename Question>
auto AskDatabase(const Question& question) {
    errno = 0;
    auto answer = question();
    if (const int failure = errno; failure == EMFILE || failure == ENFILE) {
        throw Common::Error(Security::CoreErrors::kSystemFailure, "Cannot read the user database.", Common::Here())
            .WithErrno(failure);
    }
    return answer;
}

Account LookUp(uid_t uid, gid_t gid) {
    Common::UserAccountInfo entry;
    if (!AskDatabase([&] { return Common::GetPasswdEntry(uid, entry); })) {
        return {Identity(uid, gid, {}), Common::Widen(std::to_string(uid)), {}};
    }
    // After the name, the comment field lists a room and telephone numbers.
    const std::string fullName = entry.gecos.substr(0, entry.gecos.find(','));
    return {Identity(uid, gid, AskDatabase([&] { return ListGroups(entry.name, gid); })),
            Common::Utf8ToUtf16(entry.name), Common::Utf8ToUtf16(fullName)};
}

/// The answers of the last second. They all expire together, which also keeps the cache small.
class AccountCache {
public:
    std::shared_ptr<const Account> Find(const Ids& ids) {
        const Clock::time_point asked = Clock::now();
        {
            const Common::MutexLock lock(mutex_);
            if (asked - since_ >= kCacheLifetime) {
                accounts_.clear();
                since_ = asked;
            }
            if (const auto found = accounts_.find(ids); found != accounts_.end()) {
                return found->second;
            }
        }
        // Without the lock, so that one slow answer holds up no other login.
        auto account = std::make_shared<const Account>(LookUp(ids.first, ids.second));
        const Common::MutexLock lock(mutex_);
        if (asked >= since_) {
            accounts_.emplace(ids, account);
        }
        return account;
    }

private:
    Common::Mutex mutex_;
    Clock::time_point since_ GUARDED_BY(mutex_);
    std::map<Ids, std::shared_ptr<const Account>> accounts_ GUARDED_BY(mutex_);
};

}  // namespace

std::shared_ptr<const Account> FindAccount(uid_t uid, gid_t gid) {
    static Common::Immortal<AccountCache> cache;
    return cache->Find({uid, gid});
}

std::shared_ptr<const Account> AccountOf(const Identity& identity) {
    const auto named = FindAccount(identity.Uid(), identity.Gid());
    return std::make_shared<const Account>(Account{identity, named->userName, named->fullName});
}

}  // namespace Platform
