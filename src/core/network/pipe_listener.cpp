#include "core/network/pipe_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <iterator>
#include <map>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "base/scope_exit.h"
#include "core/network/named_pipe.h"
#include "core/network/socket_pipe.h"
#include "core/security/own_thread.h"

namespace Network {
namespace {

constexpr int kAcceptRetryMs = 50;

/// The clients whose exchange is under way, counted by the user who connected.
class Clients : Common::NonCopyable {
public:
    /// False when that user has as many under way as are allowed.
    bool Enter(uid_t user) {
        const Common::MutexLock lock(mutex_);
        std::size_t& count = byUser_[user];
        if (count == kPipeClientsPerUser) {
            return false;
        }
        ++count;
        return true;
    }

    /// The last thing that a client's thread does with the listener.
    void Leave(uid_t user) {
        bool lastBeforeTheEnd = false;
        {
            const Common::MutexLock lock(mutex_);
            if (--byUser_[user] == 0) {
                byUser_.erase(user);
            }
            lastBeforeTheEnd = byUser_.empty() && phase_ == Phase::Ending;
        }
        // Outside the lock: once the waiter wakes, the listener and its lock may be gone.
        if (lastBeforeTheEnd) {
            none_.Set();
        }
    }

    /// For the end of listening, once nobody enters any more.
    void WaitUntilNone() {
        {
            const Common::MutexLock lock(mutex_);
            phase_ = Phase::Ending;
            if (byUser_.empty()) {
                return;
            }
        }
        none_.Wait();
    }

private:
    enum class Phase { Serving, Ending };

    Common::Mutex mutex_;
    std::map<uid_t, std::size_t> byUser_ GUARDED_BY(mutex_);
    Phase phase_ GUARDED_BY(mutex_) = Phase::Serving;
    Common::Event none_{true, false};
};

/// One period of listening: the socket, the thread that accepts, and a thread for each client, which all end with it.
///
/// Each client is served on a thread of its own, with its own time limit, so that one that stalls delays nobody else.
/// How many one user may keep under way is bounded, so that one user cannot keep the others out either.
class AcceptLoop : Common::NonCopyable {
public:
    AcceptLoop(const std::string& name, PipeHandler& handler, std::chrono::milliseconds clientTimeLimit)
        : handler_(handler), clientTimeLimit_(clientTimeLimit), socket_(ListenOnNamedPipe(name)) {
        if (const Common::Error error = Security::StartThread(thread_, [this] { Run(); })) {
            throw Corvalux::Errors::SocketListenFailed(Common::Here("BeginListen")).WithCause(error);
        }
    }

    ~AcceptLoop() {
        // This ends every client's transfers too.
        stopper_->Stop();
        // This refuses new clients at once, even if a forked child holds the socket too.
        shutdown(socket_.Get(), SHUT_RDWR);
        thread_->Wait();
        clients_.WaitUntilNone();
    }

private:
    void Run() {
        while (WaitUnlessStopped(socket_.Get(), -1)) {
            Common::UniqueFd connection(accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                // Without a free descriptor the client stays in the queue, and trying again at once would spin.
                WaitUnlessStopped(-1, kAcceptRetryMs);
            } else if (const Common::Error error = Admit(std::move(connection))) {
                handler_.OnError(error);
            }
        }
    }

    bool WaitUnlessStopped(int socket, int timeoutMs) const {
        pollfd entries[] = {{stopper_->Descriptor(), POLLIN, 0}, {socket, POLLIN, 0}};
        poll(entries, std::size(entries), timeoutMs);
        return entries[0].revents == 0;
    }

    /// Closes a connection that cannot be served now.
    Common::Error Admit(Common::UniqueFd connection) {
        ucred peer = {};
        socklen_t length = sizeof peer;
        if (getsockopt(connection.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !clients_.Enter(peer.uid)) {
            return Common::Success;
        }
        // A function that starts a thread must be copyable.
        auto shared = std::make_shared<Common::UniqueFd>(std::move(connection));
        const Common::Error failure = Security::StartDetachedThread([this, shared, user = peer.uid] {
            if (const auto error = Common::CatchError(Common::Here(), [&] { Serve(std::move(*shared)); })) {
                handler_.OnError(error);
            }
            clients_.Leave(user);
        });
        if (failure) {
            clients_.Leave(peer.uid);
        }
        return failure;
    }

    void Serve(Common::UniqueFd connection) {
        const auto limit = std::make_shared<WaitLimit>();
        limit->deadline = std::chrono::steady_clock::now() + clientTimeLimit_;
        limit->interrupt = stopper_;
        // A pipe that the handler keeps is in nobody's way any more.
        const Common::ScopeExit lift([&] { limit->lifted = true; });

        std::unique_ptr<Pipe> pipe = MakePipe(std::move(connection), limit);
        std::uint32_t tag = 0;
        if (pipe->Read(&tag, sizeof tag) != 0 && tag == kPipeConnectionTag) {
            handler_.ConnectionEstablished(pipe);
        }
    }

    PipeHandler& handler_;
    const std::chrono::milliseconds clientTimeLimit_;
    const Common::UniqueFd socket_;
    const std::shared_ptr<SocketStopper> stopper_ = std::make_shared<SocketStopper>();
    Clients clients_;
    std::unique_ptr<Common::Thread> thread_;
};

class PipeListenerImpl final : public PipeListener {
public:
    PipeListenerImpl(std::string name, PipeHandler& handler, std::chrono::milliseconds clientTimeLimit)
        : name_(std::move(name)), handler_(handler), clientTimeLimit_(clientTimeLimit) {}

    void BeginListen() override {
        const Common::MutexLock lock(mutex_);
        if (!loop_) {
            loop_ = std::make_unique<AcceptLoop>(name_, handler_, clientTimeLimit_);
        }
    }

    void StopListen() override {
        // Declared first, so that its thread is waited for after the lock has been released.
        std::unique_ptr<AcceptLoop> loop;
        const Common::MutexLock lock(mutex_);
        loop.swap(loop_);
    }

private:
    const std::string name_;
    PipeHandler& handler_;
    const std::chrono::milliseconds clientTimeLimit_;
    Common::Mutex mutex_;
    std::unique_ptr<AcceptLoop> loop_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<PipeListener> CreatePipeListener(const std::string& name, PipeHandler* handler,
                                                 std::chrono::milliseconds clientTimeLimit) {
    SAFE_ASSERT(handler);
    return std::make_unique<PipeListenerImpl>(name, *handler, clientTimeLimit);
}

}  // namespace Network
