#pragma once

#include <compare>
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

/// The calls that can still be cancelled. Any thread may call. A work is never destroyed under the lock, since that
/// runs the host's code.
template <typename Work>
class WorkTable {
public:
    /// Takes the place of an earlier work with the same identifier, which runs on.
    void Insert(const CallId& id, std::shared_ptr<Work> work) {
        const Common::MutexLock lock(mutex_);
        works_[id].swap(work);
    }

    /// Removes the work with this identifier and returns it; empty when there is none.
    std::shared_ptr<Work> Take(const CallId& id) {
        const Common::MutexLock lock(mutex_);
        auto entry = works_.extract(id);
        return entry ? std::move(entry.mapped()) : nullptr;
    }

    /// Removes `work`, which the caller keeps alive, but not another that has taken its place.
    void Erase(const CallId& id, const Work& work) {
        const Common::MutexLock lock(mutex_);
        const auto found = works_.find(id);
        if (found != works_.end() && found->second.get() == &work) {
            works_.erase(found);
        }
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
    std::map<CallId, std::shared_ptr<Work>> works_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
