#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include <corvalux/base/mutex.h>
#include <corvalux/base/user_account.h>

#include "base/immortal.h"
#include "base/or_empty.h"

namespace Common {
namespace {

constexpr long kDefaultBufferSize = 16384;
/// A buffer of this size is still doubled once.
constexpr long kLargeBufferSize = 0x100000;

struct AccountCache {
    Mutex mutex;
    std::map<std::uint32_t, UserAccountInfo> accounts GUARDED_BY(mutex);
};

}  // namespace

UserAccountInfo::UserAccountInfo(const passwd* entry) {
    if (entry != nullptr) {
        id = entry->pw_uid | (std::uint64_t{entry->pw_gid} << 32);
        name = OrEmpty(entry->pw_name);
        gecos = OrEmpty(entry->pw_gecos);
        home = OrEmpty(entry->pw_dir);
        shell = OrEmpty(entry->pw_shell);
    }
}

bool GetPasswdEntry(std::uint32_t uid, UserAccountInfo& out) {
    const long advised = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(advised >= 1 && advised <= kLargeBufferSize ? advised : kDefaultBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() <= kLargeBufferSize) {
        buffer.resize(2 * buffer.size());
    }
    out = UserAccountInfo(found);
    return found != nullptr;
}

bool GetUserAccountInfo(std::uint32_t uid, UserAccountInfo& out, bool refresh) {
    static Immortal<AccountCache> storage;
    AccountCache& cache = *storage;

    const MutexLock lock(cache.mutex);
    if (const auto known = cache.accounts.find(uid); known != cache.accounts.end() && !refresh) {
        out = known->second;
    } else {
        GetPasswdEntry(uid, out);
        cache.accounts.insert_or_assign(uid, out);
    }
    return out.id != UserAccountInfo::kNotFound || !out.name.empty();
}

}  // namespace Common
