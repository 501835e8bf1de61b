#include "core/network/pipe_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <iterator>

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

/// One period of listening: the socket and the thread that serves it, from construction to destruction.
class AcceptLoop : Common::NonCopyable {
public:
    AcceptLoop(const std::string& name, PipeHandler& handler, std::chrono::milliseconds clientTimeLimit)
        : handler_(handler), clientTimeLimit_(clientTimeLimit), socket_(ListenOnNamedPipe(name)) {
        if (const Common::Error error = Security::StartThread(thread_, [this] { Run(); })) {
            throw Corvalux::Errors::SocketListenFailed(Common::Here("BeginListen")).WithCause(error);
        }
    }

    ~AcceptLoop() {
        stopper_->Stop();
        // This refuses new clients at once, even if a forked child holds the socket too.
        shutdown(socket_.Get(), SHUT_RDWR);
        thread_->Wait();
    }

private:
    void Run() {
        while (WaitUnlessStopped(socket_.Get(), -1)) {
            Common::UniqueFd connection(accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                // Without a free descriptor the client stays in the queue, and trying again at once would spin.
                WaitUnlessStopped(-1, kAcceptRetryMs);
            } else if (const auto error = Common::CatchError(Common::Here(), [&] { Serve(std::move(connection)); })) {
                handler_.OnError(error);
            }
        }
    }

    bool WaitUnlessStopped(int socket, int timeoutMs) const {
        pollfd entries[] = {{stopper_->Descriptor(), POLLIN, 0}, {socket, POLLIN, 0}};
        poll(entries, std::size(entries), timeoutMs);
        return entries[0].revents == 0;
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
