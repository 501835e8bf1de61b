#include "core/file/posix/change_notification.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/safe_assert.h>

#include "base/immortal.h"
#include "core/security/own_thread.h"

/// The thread that looks at the armed directories in turn. It runs from the first registration until the process exits.
class NotificationRecord::Poller {
public:
    static Poller& Instance() {
        static Common::Immortal<Poller> poller;
        return *poller;
    }

    Common::Error Start() {
        const Common::MutexLock lock(mutex_);
        if (thread_ || stopping_) {
            return Common::Success;
        }
        Common::Error error = Security::StartThread(thread_, [this] { Run(); });
        if (!error) {
            std::atexit([] { Instance().Stop(); });
        }
        return error;
    }

    /// Returns the former handler, for the caller to release outside the lock.
    std::shared_ptr<NotificationHandler> Replace(NotificationRecord& record,
                                                 std::shared_ptr<NotificationHandler> handler) {
        const Common::MutexLock lock(mutex_);
        return std::exchange(record.handler_, std::move(handler));
    }

    void Queue(NotificationRecord& record) {
        const Common::MutexLock lock(mutex_);
        if (std::exchange(record.queued_, true)) {
            return;
        }
        queue_.push_back(&record);
        if (queue_.size() == 1) {
            wake_.Set();
        }
    }

    void Unqueue(NotificationRecord& record) {
        const Common::MutexLock lock(mutex_);
        if (std::exchange(record.queued_, false)) {
            std::erase(queue_, &record);
        }
    }

private:
    static constexpr std::uint32_t kRoundMs = 1000;
    static constexpr std::uint32_t kShortestPauseMs = 100;

    struct Change {
        std::shared_ptr<NotificationRecord> record;
        std::shared_ptr<NotificationHandler> handler;
    };

    void Run() {
        while (AwaitArmedRecord()) {
            if (const Change change = LookAtNext(); change.record) {
                change.record->reporter_(change.record, *change.handler);
            }
            wake_.Wait(NextPauseMs());
        }
    }

    /// False when the thread is to end. No pause comes between this and the next look, since what changes before a
    /// directory's first look is never reported.
    bool AwaitArmedRecord() {
        for (;; wake_.Wait()) {
            const Common::MutexLock lock(mutex_);
            if (stopping_ || !queue_.empty()) {
                return !stopping_;
            }
        }
    }

    Change LookAtNext() {
        const Common::MutexLock lock(mutex_);
        if (stopping_ || queue_.empty()) {
            return {};
        }
        NotificationRecord& record = *queue_.front();
        queue_.pop_front();
        if (!record.HasChanged()) {
            queue_.push_back(&record);
            return {};
        }
        record.queued_ = false;
        // A record that is being destroyed waits for the lock in Unqueue. It gives no reference, and is not reported.
        Change change{record.weak_from_this().lock(), nullptr};
        if (change.record) {
            change.handler = record.handler_;
        }
        return change;
    }

    std::uint32_t NextPauseMs() {
        const Common::MutexLock lock(mutex_);
        // A handler that has re-armed its directory must not cut the pause short.
        wake_.Wait(0);
        if (stopping_ || queue_.empty()) {
            return 0;
        }
        return std::max(static_cast<std::uint32_t>(kRoundMs / queue_.size()), kShortestPauseMs);
    }

    void Stop() {
        std::unique_ptr<Common::Thread> thread;
        {
            const Common::MutexLock lock(mutex_);
            if (!queue_.empty()) {
                Common::SafeAssert("CurrentNotification == 0");
                Common::SafeAssert("NotificationCount == 0");
            }
            stopping_ = true;
            thread = std::move(thread_);
            wake_.Set();
        }
        thread->Wait();
    }

    Common::Mutex mutex_;
    /// The armed records; the front is looked at next.
    std::deque<NotificationRecord*> queue_ GUARDED_BY(mutex_);
    std::unique_ptr<Common::Thread> thread_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    Common::Event wake_{false, false};
};

Common::Error NotificationRecord::Create(std::shared_ptr<NotificationRecord>& record, const std::string& path,
                                         Reporter reporter) {
    Common::Error error = Poller::Instance().Start();
    if (!error) {
        record.reset(new NotificationRecord(path, reporter));
    }
    return error;
}

NotificationRecord::~NotificationRecord() {
    Poller::Instance().Unqueue(*this);
}

void NotificationRecord::SetHandler(NotificationHandler& handler) {
    handler.AddRef();
    Poller::Instance().Replace(*this, {&handler, [](NotificationHandler* held) { held->Release(); }});
}

void NotificationRecord::Arm() {
    Poller::Instance().Queue(*this);
}

bool NotificationRecord::HasChanged() {
    State now;
    if (struct stat64 status = {}; stat64(path_.c_str(), &status) == 0) {
        now = {true, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    const std::optional<State> before = std::exchange(seen_, now);
    return before && *before != now;
}
