#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/thread.h>
#include <corvalux/ipc/message/route_handler.h>

#include "core/network/address.h"
#include "core/tls/ssl_context.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux::Libevent {

/// Closes one listener. Any thread may call it, any number of times; it converts to `std::function<void()>`.
class StopListening {
public:
    StopListening() = default;
    StopListening(IoBase* io, NodeId listener) : io_(io), listener_(listener) {}

    /// Does not block. When `closed` runs, the port is free and the listener calls its ListenCallback no more; its
    /// argument only tells whether the listener had gone already.
    void operator()(Imp::DoneFn closed = {}) const;

private:
    IoBase* io_ = nullptr;
    NodeId listener_ = 0;
};

/// The pool of loop threads, and the two ways to open a socket on one of them. Loops are handed out in turn; a socket
/// stays on its loop, and an accepted socket lives on the loop of its listener.
///
/// The owner calls Init, StartLoops and TearDown one at a time and never on a loop thread. Any thread may call the
/// rest.
class Api {
public:
    using ListenResultFn = std::function<void(Socket::Address bound, Common::Error error)>;
    using ConnectedFn = std::function<void(SocketInfo socket, Common::Error error)>;

    Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
    /// Stops the loops that still run. Every IoBase pointer that was handed out dies here.
    ~Api();

    /// The Api of this process. The owner registers it once and keeps it alive.
    static void SetInstance(Api* api);
    static Api* Instance();

    /// True from the start of TearDown until the next successful StartLoops, or until a new Api is made.
    static bool IsStopped();

    /// Prepares libevent and, if asked, OpenSSL.
    Common::Error Init(bool useTls);

    /// Adds `count` loops to the pool. Throws CreateEventLoopFailed if a loop cannot be built, and returns the error if
    /// its thread cannot be started; either way the loops started before it keep running.
    Common::Error StartLoops(std::uint32_t count);

    /// Fails every socket and listener with IoShutdown, closes them, and waits for the loop threads to end.
    Common::Error TearDown();

    /// Listens on `address`, with TLS unless `ssl` is empty. `result` runs once, on the loop thread, with the address
    /// that was bound, or with an empty one and the failure; a listener that failed needs no stopping.
    /// Without a running loop, `result` runs at once on the calling thread with LibeventShutDown.
    StopListening Listen(Socket::Address address, SslContext ssl, ListenCallback callbacks, ListenResultFn result);

    /// Connects to `address`, with TLS unless `ssl` is empty, within `timeoutMs` (0: no limit). `connected` runs once,
    /// on the loop thread; the owner frees the socket that it names, after a failure too. Without a running loop,
    /// `connected` runs at once on the calling thread with LibeventShutDown and with a socket whose `node` is 0 and
    /// whose `io` is null.
    void Connect(std::uint64_t tag, Socket::Address address, std::uint32_t timeoutMs, SslContext ssl,
                 SocketEventFn onSocketEvent, ConnectedFn connected);

private:
    struct Loop {
        std::unique_ptr<IoBase> io;
        std::unique_ptr<Common::Thread> thread;
    };

    /// Null when no loop runs.
    IoBase* NextLoop();
    void StopLoops();

    std::atomic<NodeId> nodeIds_{0};
    Common::Mutex mutex_;
    std::vector<Loop> pool_ GUARDED_BY(mutex_);
    std::size_t next_ GUARDED_BY(mutex_) = 0;
    /// Stopped loops hold no descriptors. They are kept because handles to their sockets may still be posted through.
    std::vector<std::unique_ptr<IoBase>> stopped_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux::Libevent
