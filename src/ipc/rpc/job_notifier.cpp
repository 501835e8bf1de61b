#include "ipc/rpc/job_notifier.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <corvalux/base/thread.h>

#include "base/catch_error.h"
#include "base/immortal.h"
#include "core/security/own_thread.h"
#include "ipc/rpc/fresh_threads.h"

namespace Corvalux {

/// The threads on which handlers are told. They go when the last job that holds them does.
class JobNotifier::Threads {
public:
    static std::shared_ptr<Threads> Share() {
        static Common::StaticMutex mutex;
        static Common::Immortal<std::weak_ptr<Threads>> current;

        const Common::MutexLock lock(mutex);
        std::shared_ptr<Threads> threads = current->lock();
        if (!threads) {
            threads = std::make_shared<Threads>();
            *current = threads;
        }
        return threads;
    }

    Common::Error Run(std::function<void()> task) {
        if (FreshThreads* const busy = OnceBusy()) {
            return busy->Run([task = std::move(task)](const Common::Error& /*noThread*/) { task(); });
        }
        return Security::StartDetachedThread(std::move(task));
    }

private:
    /// Setting FreshThreads up and taking them down costs as much as many ordinary threads, and a client that makes
    /// one call at a time would pay that for every call. So this many tasks come first.
    static constexpr int kOrdinaryThreads = 16;

    FreshThreads* OnceBusy() {
        const Common::MutexLock lock(mutex_);
        if (!fresh_ && ++tasks_ > kOrdinaryThreads) {
            fresh_.emplace();
        }
        return fresh_ ? &*fresh_ : nullptr;
    }

    Common::Mutex mutex_;
    int tasks_ GUARDED_BY(mutex_) = 0;
    std::optional<FreshThreads> fresh_ GUARDED_BY(mutex_);
};

void JobNotifier::SetHandler(JobManagement::JobHandler* handler) {
    Common::Event quiet(/*manualReset=*/false, /*initiallySignalled=*/false);
    {
        const Common::MutexLock lock(mutex_);
        if (handler != nullptr && !threads_) {
            threads_ = Threads::Share();
        }
        handler_ = handler;
        const pthread_t self = Common::CurrentThreadId();
        if (tellers_.empty() || std::ranges::any_of(tellers_, [self](pthread_t t) { return pthread_equal(t, self); })) {
            return;
        }
        waiters_.push_back(&quiet);
    }
    quiet.Wait();
}

void JobNotifier::Report(Reading reading, const Imp::DoneFn& done) {
    if (handler_ == nullptr) {
        const Common::Error result = reading();
        if (done) {
            done(result);
        }
        return;
    }
    const Common::Error noThread = Common::CatchError(Common::Here(), [&] {
        return threads_->Run([self = shared_from_this(), reading, done] { self->Notify(reading, done); });
    });
    // The call has been made, so its true result on the wrong thread is better than none.
    if (noThread) {
        Notify(reading, done);
    }
}

void JobNotifier::Notify(const Reading& reading, const Imp::DoneFn& done) {
    const Common::Error result = reading();
    if (JobManagement::JobHandler* const handler = BeginTelling()) {
        Common::CatchError(Common::Here(), [&] { result ? handler->OnFailure(result) : handler->OnSuccess(); });
        Common::CatchError(Common::Here(), [&] { handler->OnFinished(); });
        EndTelling();
    }
    if (done) {
        Common::CatchError(Common::Here(), [&] { done(result); });
    }
}

JobManagement::JobHandler* JobNotifier::BeginTelling() {
    const Common::MutexLock lock(mutex_);
    JobManagement::JobHandler* const handler = handler_;
    if (handler != nullptr) {
        tellers_.push_back(Common::CurrentThreadId());
    }
    return handler;
}

void JobNotifier::EndTelling() {
    std::vector<Common::Event*> waiting;
    {
        const Common::MutexLock lock(mutex_);
        const pthread_t self = Common::CurrentThreadId();
        tellers_.erase(std::ranges::find_if(tellers_, [self](pthread_t t) { return pthread_equal(t, self); }));
        if (tellers_.empty()) {
            waiting.swap(waiters_);
        }
    }
    for (Common::Event* waiter : waiting) {
        waiter->Set();
    }
}

}  // namespace Corvalux
