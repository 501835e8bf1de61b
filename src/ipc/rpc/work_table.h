#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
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

/// How a request stands between its admission, when its caller is read from the session, and its entry as a work.
enum class Admitted : std::uint8_t {
    /// Its session goes on: the work enters and can be cancelled.
    Open,
    /// Its session has ended, or the handler stops, meanwhile: the work is to hear of it at once, and nobody's
    /// message reaches it any more.
    Ended,
};

/// The calls that have no result yet, and the requests on their way in. Any thread may call. A work is never
/// destroyed under the lock, since that runs the host's code.
///
/// A request is admitted before its caller is read, so that an end which comes before its entry cannot miss it: the
/// end marks the admission, and the entry reports the mark.
template <typename Work>
class WorkTable {
    using Admissions = std::multimap<Common::Guid, Admitted>;

public:
    /// A request from its admission until its entry. If it never enters, it leaves when this goes.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept : table_(std::exchange(other.table_, nullptr)), admission_(other.admission_) {}
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (table_ != nullptr) {
                table_->Leave(admission_);
            }
        }

    private:
        friend class WorkTable;
        Ticket(WorkTable& table, typename Admissions::iterator admission) : table_(&table), admission_(admission) {}

        WorkTable* table_;
        typename Admissions::iterator admission_;
    };

    Ticket Admit(const Common::Guid& session) {
        const Common::MutexLock lock(mutex_);
        return Ticket(*this, admissions_.emplace(session, Admitted::Open));
    }

    /// Enters the work of an open admission. An ended one is given back as such, and the work stays out.
    /// An earlier work with the same identifier stays, since it has to learn of its session's end too.
    Admitted Enter(Ticket ticket, const CallId& id, std::shared_ptr<Work> work) {
        const Common::MutexLock lock(mutex_);
        const Admitted admitted = ticket.admission_->second;
        admissions_.erase(ticket.admission_);
        ticket.table_ = nullptr;
        if (admitted == Admitted::Open) {
            works_.emplace(id, std::move(work));
        }
        return admitted;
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

    /// The session has ended: marks its admissions, and gives the works that are to hear of it.
    std::vector<std::shared_ptr<Work>> EndSession(const Common::Guid& session) {
        std::vector<std::shared_ptr<Work>> found;
        const Common::MutexLock lock(mutex_);
        for (auto [it, last] = admissions_.equal_range(session); it != last; ++it) {
            it->second = Admitted::Ended;
        }
        for (auto it = works_.lower_bound({session, {}}); it != works_.end() && it->first.session == session; ++it) {
            found.push_back(it->second);
        }
        return found;
    }

    /// The handler stops: as EndSession, for every session.
    std::vector<std::shared_ptr<Work>> EndAll() {
        std::vector<std::shared_ptr<Work>> found;
        const Common::MutexLock lock(mutex_);
        for (auto& [session, admitted] : admissions_) {
            admitted = Admitted::Ended;
        }
        found.reserve(works_.size());
        for (const auto& [id, work] : works_) {
            found.push_back(work);
        }
        return found;
    }

    /// The session starts anew: the works of its last life, which have heard of its end, are no longer its own to
    /// reach. They run on.
    void Detach(const Common::Guid& session) {
        std::vector<std::shared_ptr<Work>> detached;
        const Common::MutexLock lock(mutex_);
        auto it = works_.lower_bound({session, {}});
        while (it != works_.end() && it->first.session == session) {
            detached.push_back(std::move(it->second));
            it = works_.erase(it);
        }
        // `detached` goes after the lock, since the last reference to a work may be among them.
    }

private:
    void Leave(typename Admissions::iterator admission) {
        const Common::MutexLock lock(mutex_);
        admissions_.erase(admission);
    }

    mutable Common::Mutex mutex_;
    Admissions admissions_ GUARDED_BY(mutex_);
    std::multimap<CallId, std::shared_ptr<Work>> works_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
