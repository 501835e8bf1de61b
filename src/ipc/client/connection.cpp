#include "ipc/client/connection.h"

#include <cerrno>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "ipc/client/keep_alive.h"
#include "ipc/message/record.h"
#include "ipc/message/system_messages.h"
#include "ipc/transport/api.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/reports.h"

namespace Corvalux {
namespace {

/// How long a peer that does not read can keep the socket of an ended connection open.
constexpr std::uint32_t kFarewellTimeoutMs = 2000;

/// A callback that throws must not keep the next one from running.
void Notify(const Imp::DoneFn& callback, const Common::Error& result) {
    static constexpr Common::ErrorLocation kHere = Common::Here();
    if (!callback) {
        return;
    }
    if (const Common::Error thrown = Common::CatchError(kHere, [&] { callback(result); })) {
        Libevent::TraceFailure(thrown);
    }
}

}  // namespace

Connection::Connection(const PeerLink& link, const Common::Guid& session) : link_(link), session_(session) {}

Connection::~Connection() = default;

Common::Error Connection::StartKeepAlive(std::uint32_t periodMs, std::chrono::steady_clock::time_point since) {
    const Common::MutexLock lock(mutex_);
    // The thread holds no reference, so it is never the one to destroy the connection and wait for itself.
    keepAlive_ = std::make_unique<KeepAlive>(
        periodMs, since, [this, ping = Imp::MakePingMessage(session_)] { Post(ping); },
        [this] {
            Fail(Errors::ServerNotResponding(Common::Here()));
            link_.socket.io->Cancel(Node());
        },
        [io = link_.socket.io] { return io->StepsTaken(); });
    return keepAlive_->Start();
}

void Connection::Send(const Imp::Message& message, Imp::DoneFn done) {
    if (const Common::Error refusal = AdmitAndQueue(message, done)) {
        Notify(done, refusal);
    }
}

Common::Error Connection::AdmitAndQueue(const Imp::Message& message, Imp::DoneFn& done) {
    static constexpr Common::ErrorLocation kHere = Common::Here("SndMessage");
    if (!message) {
        return Errors::NoData(kHere);
    }
    const Common::Guid id = message.Id();
    const Common::MutexLock lock(mutex_);
    if (lastError_) {
        return lastError_;
    }
    if (state_ >= ConnectionState::Closed) {
        return Errors::UnexpectedDisconnect(kHere);
    }
    // One look-up admits the request: `done` is taken only once its entry is in.
    bool admitted = false;
    if (!done) {
        admitted = !pending_.contains(id);
    } else if (spareEntry_) {
        spareEntry_.key() = id;
        auto inserted = pending_.insert(std::move(spareEntry_));
        admitted = inserted.inserted;
        if (admitted) {
            inserted.position->second = std::move(done);
        } else {
            spareEntry_ = std::move(inserted.node);
        }
    } else {
        admitted = pending_.try_emplace(id, std::move(done)).second;
    }
    if (!admitted) {
        return Common::Success.WithErrno(EALREADY);
    }
    // Under the lock, so that End either comes first and refuses the message, or comes later and queues its
    // "/sys/disconnect" behind it: a request that End cancels is never sent.
    Post(message);
    return Common::Success;
}

void Connection::Post(const Imp::Message& message) const {
    // A send fails only with its socket, whose end completes every pending request with the same error.
    link_.socket.io->SendMessage(Node(), message, {});
}

Common::Error Connection::SetRoute(std::string_view route, const Imp::RouteHandler& handler) {
    Imp::RouteHandler removed;
    const Common::MutexLock lock(mutex_);
    if (state_ == ConnectionState::Ended) {
        return Errors::ConnectionTagNotFound(Common::Here(), Tag());
    }
    return routes_.SetRoute(route, handler, &removed);
}

void Connection::ClearRoutes() {
    Imp::RouteMap removed;
    const Common::MutexLock lock(mutex_);
    std::swap(removed, routes_);
}

Common::Error Connection::SetActive(Imp::DoneFn onDisconnect, const std::function<void()>& onActive) {
    {
        const Common::MutexLock lock(mutex_);
        if (state_ >= ConnectionState::Closed) {
            return lastError_ ? lastError_ : Errors::ConnectionTagNotFound(Common::Here(), Tag());
        }
        Advance(ConnectionState::Active);
    }
    if (onActive) {
        onActive();
    }
    Common::Error reason;
    {
        const Common::MutexLock lock(mutex_);
        if (state_ != ConnectionState::Ended) {
            onDisconnect_.swap(onDisconnect);
            return Common::Success;
        }
        reason = lastError_;
    }
    Notify(onDisconnect, reason);
    return Common::Success;
}

void Connection::OnMessage(Imp::Message message) {
    if (Imp::IsPongMessage(message)) {
        const Common::MutexLock lock(mutex_);
        if (keepAlive_) {
            keepAlive_->OnPong();
        }
    } else {
        RunHandler(std::move(message));
    }
}

void Connection::CompleteRequest(const Common::Guid& id, const Common::Error& result) {
    Imp::DoneFn done;
    {
        const Common::MutexLock lock(mutex_);
        PendingRequests::node_type request = pending_.extract(id);
        if (!request) {
            return;
        }
        done = std::move(request.mapped());
        request.mapped() = nullptr;
        spareEntry_ = std::move(request);
    }
    Notify(done, result);
}

void Connection::RunHandler(Imp::Message message) {
    Imp::RouteHandler handler;
    {
        const Common::MutexLock lock(mutex_);
        if (routes_.FindRoute(Imp::RouteOf(message), handler)) {
            return;
        }
    }
    // The handler may keep these two for longer than the connection lasts.
    Imp::SendFn send = [weak = weak_from_this(), tag = Tag()](const Imp::Message& outgoing, Imp::DoneFn done) {
        if (const auto self = weak.lock(); self && !self->HasEnded()) {
            self->Send(outgoing, std::move(done));
        } else {
            Notify(done, Errors::ConnectionTagNotFound(Common::Here("SndMessage"), tag));
        }
        return Imp::CancelFn();
    };
    Imp::DoneFn done = [weak = weak_from_this()](const Common::Error& result) {
        if (const auto self = result ? weak.lock() : nullptr) {
            self->Fail(result);
        }
    };
    static constexpr Common::ErrorLocation kHere = Common::Here("OnMessage");
    if (const Common::Error thrown =
            Common::CatchError(kHere, [&] { handler(std::move(message), std::move(send), std::move(done)); })) {
        Libevent::TraceFailure(thrown);
        Fail(thrown);
    }
}

bool Connection::HasEnded() {
    const Common::MutexLock lock(mutex_);
    return state_ == ConnectionState::Ended;
}

bool Connection::Advance(ConnectionState next) {
    if (next <= state_) {
        return false;
    }
    state_ = next;
    return true;
}

void Connection::Fail(const Common::Error& failure) {
    const Common::MutexLock lock(mutex_);
    if (state_ != ConnectionState::Ended) {
        lastError_ = failure;
    }
}

void Connection::MarkClosed(const Common::Error& reason) {
    const Common::MutexLock lock(mutex_);
    Advance(ConnectionState::Closed);
    if (!lastError_) {
        Fail(reason);
    }
}

void Connection::End() {
    Common::Error failure;
    PendingRequests pending;
    Imp::DoneFn onDisconnect;
    Imp::RouteMap routes;
    std::unique_ptr<KeepAlive> keepAlive;
    {
        const Common::MutexLock lock(mutex_);
        Advance(ConnectionState::Ended);
        failure = lastError_;
        pending.swap(pending_);
        onDisconnect.swap(onDisconnect_);
        std::swap(routes, routes_);
        keepAlive.swap(keepAlive_);
    }
    keepAlive.reset();
    ReleaseSocket();

    const Common::Error result = failure ? failure : Errors::ConnectionCanceled(Common::Here("UnregConnection"));
    for (const auto& [id, done] : pending) {
        Notify(done, result);
    }
    Notify(onDisconnect, failure);
}

void Connection::ReleaseSocket() const {
    if (!Libevent::Api::IsStopped()) {
        Post(Imp::MakeDisconnectMessage(session_));
        link_.socket.io->DrainAndFree(Node(), kFarewellTimeoutMs);
    }
}

}  // namespace Corvalux
