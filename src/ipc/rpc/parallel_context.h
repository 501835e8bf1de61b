#pragma once

#include <cstddef>
#include <utility>

#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>

namespace Corvalux::Detail {

/// Waits for a number of parts, at least one, and then reports the first failure among them, once.
/// Any thread may call OnPartDone; `done` runs on the last one's thread, with no lock held.
class ParallelContext {
public:
    ParallelContext(std::size_t parts, Imp::DoneFn done) : remaining_(parts), done_(std::move(done)) {}

    void OnPartDone(const Common::Error& result) {
        Common::Error outcome;
        {
            const Common::MutexLock lock(mutex_);
            if (!firstFailure_) {
                firstFailure_ = result;
            }
            if (--remaining_ != 0) {
                return;
            }
            outcome = firstFailure_;
        }
        done_(outcome);
    }

private:
    Common::Mutex mutex_;
    std::size_t remaining_ GUARDED_BY(mutex_);
    Common::Error firstFailure_ GUARDED_BY(mutex_);
    const Imp::DoneFn done_;
};

}  // namespace Corvalux::Detail
