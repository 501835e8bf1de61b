#pragma once

#include <memory>
#include <set>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>

namespace Corvalux {

/// Makes a routine wait until the connection has taken its reply, except while the server is stopping: the stop waits
/// for every routine, and a peer that does not read must not hold it up. Any thread may call.
class ReplySender {
public:
    /// The outcome of the send is of no interest. A reply that is not waited for stays queued all the same.
    void Send(const Imp::SendFn& send, Imp::Message reply);

    /// Releases those who wait, and lets nobody wait until ResumeWaiting.
    void StopWaiting();
    void ResumeWaiting();

private:
    Common::Mutex mutex_;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::set<std::shared_ptr<Common::Event>> waiting_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
