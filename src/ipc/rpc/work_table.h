#pragma once

#include <algorithm>
#include <compare>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>

namespace Corvalux {

/// Names a call. The peer chooses the request's identifier, so that alone would let one session reach another's calls.
struct CallId {
    Common::Guid session;
    Common::Guid request;

    friend auto operator<=>(const CallId&, const CallId&) = default;
};

/// The calls that have no result yet. Any thread may call. A work is never destroyed under the lock, since that runs
/// the host's code.
template <typename Work>
class WorkTable {
public:
    /// An earlier work with the same identifier stays, since it has to learn of its session's end too.
    void Insert(const CallId& id, std::shared_ptr<Work> work) {
        const Common::MutexLock lock(mutex_);
        works_.emplace(id, std::move(work));
    }

    /// The latest work with this identifier; empty when there is none.
    std::shared_ptr<Work> Find(const CallId& id) const {
        const Common::MutexLock lock(mutex_);
        const auto [first, last] = works_.equal_range(id);
        return first != last ? std::prev(last)->second : nullptr;
    }

    /// Removes `work`, which the caller keeps alive, but no other with its identifier.
    void Erase(const CallId& id, const Work& work) {
        const Common::MutexLock lock(mutex_);
        const auto [first, last] = works_.equal_range(id);
        const auto found =
            std::find_if(first, last, [&work](const auto& entry) { return entry.second.get() == &work; });
        if (found != last) {
            works_.erase(found);
        }
    }

    std::vector<std::shared_ptr<Work>> All() const {
        std::vector<std::shared_ptr<Work>> found;
        const Common::MutexLock lock(mutex_);
        found.reserve(works_.size());
        for (const auto& [id, work] : works_) {
            found.push_back(work);
        }
        return found;
    }

    std::vector<std::shared_ptr<Work>> OfSession(const Common::Guid& session) const {
        std::vector<std::shared_ptr<Work>> found;
        const Common::MutexLock lock(mutex_);
        for (auto it = works_.lower_bound({session, {}}); it != works_.end() && it->first.session == session; ++it) {
            found.push_back(it->second);
        }
        return found;
    }

private:
    mutable Common::Mutex mutex_;
    std::multimap<CallId, std::shared_ptr<Work>> works_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
