#include "ipc/rpc/reply_sender.h"

#include <utility>

#include "base/scope_exit.h"

namespace Corvalux {

void ReplySender::Send(const Imp::SendFn& send, Imp::Message reply) {
    const auto released = std::make_shared<Common::Event>(false, false);
    {
        const Common::MutexLock lock(mutex_);
        if (stopping_) {
            released->Set();
        }
        waiting_.insert(released);
    }
    const Common::ScopeExit leave([&] {
        const Common::MutexLock lock(mutex_);
        waiting_.erase(released);
    });

    send(std::move(reply), [released](const Common::Error&) { released->Set(); });
    released->Wait();
}

void ReplySender::StopWaiting() {
    const Common::MutexLock lock(mutex_);
    stopping_ = true;
    for (const auto& released : waiting_) {
        released->Set();
    }
}

void ReplySender::ResumeWaiting() {
    const Common::MutexLock lock(mutex_);
    stopping_ = false;
}

}  // namespace Corvalux
