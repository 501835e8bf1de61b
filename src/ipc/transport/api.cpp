/*
 * Runs a pool of event loops, one thread each, and gives new listeners and connections to them in
 * rotation. Stopping empties the pool first, so that new work finds no loop, and only then stops
 * and joins each one. Stopped loops move to a second list instead of being freed, which keeps the
 * raw pointers in sockets and stop handles valid until the Api dies.
 */
#include "ipc/transport/api.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "core/security/own_thread.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/poller.h"
#include "ipc/transport/reports.h"

namespace Corvalux::Libevent {

namespace {

std::atomic<Api*> instance = nullptr;
std::atomic<bool> stopped = false;

// A failure that comes out of Dispatch is traced and the loop goes on, so one bad event does not
// end the thread for the other sockets.
void Run(IoBase& io) {
    static constexpr Common::ErrorLocation kHere = Common::Here("Run");
    while (!io.IsStopped()) {
        TraceFailure(Common::CatchError(kHere, [&] { io.Dispatch(); }));
    }
}

}  // namespace

void StopListening::operator()(Imp::DoneFn closed) const {
    if (io_ != nullptr) {
        io_->FreeNode(listener_, std::move(closed));
    } else if (closed) {
        closed(Errors::InvalidHandleSpecified(Common::Here("Listen")));
    }
}

// The flag speaks of the pool of the Api that lives now. A new one has not been torn down, whatever an earlier one was.
Api::Api() {
    stopped = false;
}

Api::~Api() {
    StopLoops();
}

void Api::SetInstance(Api* api) {
    instance = api;
}

Api* Api::Instance() {
    return instance;
}

bool Api::IsStopped() {
    return stopped;
}

Common::Error Api::Init(bool useTls) {
    if (Common::Error error = InitThreading()) {
        return error;
    }
    return useTls ? SslContext::Initialize() : Common::Success;
}

Common::Error Api::StartLoops(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        Loop loop{std::make_unique<IoBase>(&nodeIds_), nullptr};
        const Common::MutexLock lock(mutex_);
        // Once the thread runs, nothing may fail before the pool has it.
        pool_.reserve(pool_.size() + 1);
        // The thread holds the bare IoBase pointer. Moving the Loop into the pool moves only the
        // owner, so the pointer stays good.
        if (Common::Error error = Security::StartThread(loop.thread, [io = loop.io.get()] { Run(*io); })) {
            return error;
        }
        pool_.push_back(std::move(loop));
    }
    stopped = false;
    return Common::Success;
}

Common::Error Api::TearDown() {
    // Set before the loops stop, so that whatever still runs on them can already see it.
    stopped = true;
    StopLoops();
    // Comes after the loop threads have been joined, since their sockets may use TLS until then.
    SslContext::Uninitialize();
    return Common::Success;
}

void Api::StopLoops() {
    // The pool is taken out under the mutex but stopped without it. A loop thread may be inside
    // Listen or Connect, waiting for that mutex in NextLoop, and Wait would then never return.
    std::vector<Loop> loops;
    {
        const Common::MutexLock lock(mutex_);
        loops.swap(pool_);
        next_ = 0;
    }
    for (Loop& loop : loops) {
        loop.io->Stop({});
        loop.thread->Wait();
        const Common::MutexLock lock(mutex_);
        stopped_.push_back(std::move(loop.io));
    }
}

IoBase* Api::NextLoop() {
    const Common::MutexLock lock(mutex_);
    // With three loops the index runs 0, 1, 2 and wraps when it reaches 3.
    if (next_ >= pool_.size()) {
        next_ = 0;
    }
    return pool_.empty() ? nullptr : pool_[next_++].io.get();
}

StopListening Api::Listen(Socket::Address address, SslContext ssl, ListenCallback callbacks, ListenResultFn result) {
    // The loop gets the raw pointer and the report shares ownership, so the address lives as long
    // as the report does.
    const auto bound = std::make_shared<Socket::Address>();
    Imp::DoneFn report = [bound, result = std::move(result)](Common::Error error) {
        if (result) {
            result(*bound, std::move(error));
        }
    };
    IoBase* const io = NextLoop();
    if (io == nullptr) {
        report(Errors::LibeventShutDown(Common::Here()));
        return {};
    }
    return {io, io->AddListener(address, bound.get(), std::move(ssl), std::move(callbacks), std::move(report))};
}

void Api::Connect(std::uint64_t tag, Socket::Address address, std::uint32_t timeoutMs, SslContext ssl,
                  SocketEventFn onSocketEvent, ConnectedFn connected) {
    // Whether TLS is used is noted here, before `ssl` is moved away.
    SocketInfo socket{.tag = tag, .tls = !ssl.IsNull(), .address = address};
    if (IoBase* const io = NextLoop()) {
        socket.node = io->AddSocket(tag, {}, std::move(onSocketEvent), std::move(ssl));
        socket.io = socket.node != 0 ? io : nullptr;
    }
    // The report copies `socket`, so it is made only once node and io are final.
    Imp::DoneFn report = [socket, connected = std::move(connected)](Common::Error error) {
        if (connected) {
            connected(socket, std::move(error));
        }
    };
    if (socket.io == nullptr) {
        report(Errors::LibeventShutDown(Common::Here()));
        return;
    }
    socket.io->Connect(socket.node, timeoutMs, std::move(report), address);
}

}  // namespace Corvalux::Libevent
