#include "ipc/rpc/job.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/serialization/xml_packet_serializer.h>
#include <corvalux/ipc/message/packet_prefix.h>

#include "base/catch_error.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/rpc/job_notifier.h"

namespace Corvalux {
namespace {

Imp::Message MakeRequestMessage(Binding::Request& request, const Common::Guid& sessionId, const Common::Guid& id) {
    Serialization::XMLPacketSerializer arguments;
    request.Serialize(arguments);
    Common::Bytes packet;
    arguments.GetResult(packet);

    Imp::Message message = MakeRpc10ReqMessage(sessionId, id, request.GetComponentId(), request.GetVersion(),
                                               request.GetMethod(), Imp::BufferRef::Copy(packet));
    for (const auto& [name, value] : request.GetProperties()) {
        message.AddMeta(name, Common::Utf16ToUtf8(value));
    }
    return message;
}

/// The replies of one run wait for it to end to be read, so the most that a server can make a call hold back is what
/// it could send as one message.
constexpr std::size_t kMaxUnreadBytes = Imp::PacketPrefix::kMaxPayloadLength;

}  // namespace

/// What stays the same from one run to the next.
struct AccessPoint::Job::State {
    std::unique_ptr<Binding::Request> request;
    Common::Guid sessionId;
    std::shared_ptr<Imp::ProactiveMessenger> messenger;
    const Common::Guid id = Common::Guid::New();
    const std::string replyRoute = Rpc10ReplyRoute(id);
    const std::shared_ptr<JobNotifier> notifier = std::make_shared<JobNotifier>();

    Common::Mutex mutex;
    /// The run that Cancel ends.
    std::weak_ptr<Call> current GUARDED_BY(mutex);
};

/// One run of a job, from its send until the server's status, the end of the connection or a cancel, whichever comes
/// first. The loop thread only keeps the replies; they are read into the request on the side of the job, once the run
/// has ended, so that a large one holds up no other connection.
class AccessPoint::Job::Call : public std::enable_shared_from_this<Call> {
public:
    /// `ended` is given, once, what reads the replies and then gives the run's result. It may run on any thread.
    using EndFn = std::function<void(JobNotifier::Reading reading)>;

    Call(std::shared_ptr<State> job, EndFn ended) : job_(std::move(job)), ended_(std::move(ended)) {}

    void OnReply(const Imp::Message& reply) {
        Common::Guid id;
        Imp::BufferRef body;
        if (ParseRpc10RepMessage(reply, id, body) || id != job_->id) {
            return;
        }
        const Common::MutexLock lock(mutex_);
        if (phase_ != Phase::Waiting) {
            return;
        }
        if (body.size > kMaxUnreadBytes - unreadBytes_) {
            Fail(Errors::RepliesTooLarge(Common::Here(), kMaxUnreadBytes));
            return;
        }
        unreadBytes_ += body.size;
        unread_.push_back(std::move(body));
    }

    /// The server's status, or the failure that ended the connection.
    void OnStatus(const Common::Error& result) { End(result, Ending::Status); }
    void Cancel() { End(Errors::ActivityCanceled(Common::Here()), Ending::Cancel); }

    /// The run has been cancelled, and its request still waits on the connection for the server's status, so its
    /// identifier cannot be sent again yet.
    bool IsStillOnTheWire() {
        const Common::MutexLock lock(mutex_);
        return phase_ == Phase::Cancelled;
    }

private:
    enum class Phase {
        Waiting,      ///< Replies are kept for reading.
        ReplyFailed,  ///< One could not be kept, and later ones are dropped unread.
        Cancelled,    ///< Ended by a cancel; the server's status is still to come, and will be ignored.
        Ended,        ///< Over: everything later is ignored.
    };
    enum class Ending { Status, Cancel };

    void Fail(Common::Error failure) REQUIRES(mutex_) {
        phase_ = Phase::ReplyFailed;
        failure_ = std::move(failure);
        unread_.clear();
        unreadBytes_ = 0;
    }

    void End(Common::Error result, Ending ending) {
        std::vector<Imp::BufferRef> replies;
        {
            const Common::MutexLock lock(mutex_);
            if (phase_ == Phase::Cancelled && ending == Ending::Status) {
                phase_ = Phase::Ended;
            }
            if (phase_ == Phase::Ended || phase_ == Phase::Cancelled) {
                return;
            }
            // The server's status knows nothing of a reply that failed here.
            if (phase_ == Phase::ReplyFailed && ending == Ending::Status) {
                result = failure_;
            }
            if (ending == Ending::Status) {
                replies.swap(unread_);
            }
            phase_ = ending == Ending::Cancel ? Phase::Cancelled : Phase::Ended;
        }
        job_->messenger->setRoute(job_->replyRoute, {});
        ended_([self = shared_from_this(), replies = std::move(replies), result]() mutable {
            return self->Read(std::move(replies), std::move(result));
        });
    }

    /// After the first reply that the request cannot read, the rest are dropped unread.
    Common::Error Read(std::vector<Imp::BufferRef> replies, Common::Error result) const {
        for (Imp::BufferRef& body : replies) {
            const Imp::BufferRef taken = std::move(body);
            if (Common::Error error = Common::CatchError(Common::Here(), [&] {
                    Serialization::XMLPacketDeserializer results(taken.data.get(), taken.size);
                    job_->request->ReadReply(results);
                })) {
                return error;
            }
        }
        return result;
    }

    const std::shared_ptr<State> job_;
    const EndFn ended_;

    Common::Mutex mutex_;
    Phase phase_ GUARDED_BY(mutex_) = Phase::Waiting;
    std::vector<Imp::BufferRef> unread_ GUARDED_BY(mutex_);
    std::size_t unreadBytes_ GUARDED_BY(mutex_) = 0;
    /// Why a reply could not be kept.
    Common::Error failure_ GUARDED_BY(mutex_);
};

AccessPoint::Job::Job(std::unique_ptr<Binding::Request> request, const Common::Guid& sessionId,
                      std::shared_ptr<Imp::ProactiveMessenger> messenger)
    : state_(std::make_shared<State>()) {
    state_->request = std::move(request);
    state_->sessionId = sessionId;
    state_->messenger = std::move(messenger);
}

AccessPoint::Job::~Job() {
    Detach();
}

void AccessPoint::Job::Run(JobManagement::JobHandler* handler, Imp::DoneFn done) {
    Begin(handler, [notifier = state_->notifier, done = std::move(done)](JobNotifier::Reading reading) {
        notifier->Report(std::move(reading), done);
    });
}

void AccessPoint::Job::Begin(JobManagement::JobHandler* handler, std::function<void(JobNotifier::Reading)> ended) {
    state_->notifier->SetHandler(handler);
    Imp::Message message = MakeRequestMessage(*state_->request, state_->sessionId, state_->id);

    // The handler may destroy this job before the send returns. `call` keeps the messenger alive until then.
    const auto call = std::make_shared<Call>(state_, std::move(ended));
    std::shared_ptr<Call> previous;
    {
        const Common::MutexLock lock(state_->mutex);
        previous = std::exchange(state_->current, call).lock();
    }
    // The connection would refuse the identifier with a success that carries EALREADY, and the run would seem to
    // have succeeded.
    if (previous && previous->IsStillOnTheWire()) {
        call->OnStatus(Errors::ActivityCanceled(Common::Here()).WithErrno(EALREADY));
        return;
    }
    const Imp::ProactiveMessenger& messenger = *state_->messenger;
    // When the route cannot be set because the connection is gone, the send reports that.
    messenger.setRoute(state_->replyRoute,
                       [call](const Imp::Message& reply, const Imp::SendFn&, const Imp::DoneFn& handled) {
                           call->OnReply(reply);
                           // A failure here would be taken for the whole connection's.
                           handled(Common::Success);
                       });
    messenger.send(std::move(message), [call](const Common::Error& result) { call->OnStatus(result); });
}

Common::Error AccessPoint::Job::Run(JobManagement::JobHandler* handler) {
    Common::Event ended(false, false);
    if (handler != nullptr) {
        Common::Error result;
        Run(handler, [&ended, &result](const Common::Error& outcome) {
            result = outcome;
            ended.Set();
        });
        ended.Wait();
        return result;
    }
    // With no handler to tell, this thread reads the replies itself.
    JobNotifier::Reading reading;
    Begin(nullptr, [&ended, &reading](JobNotifier::Reading taken) {
        reading = std::move(taken);
        ended.Set();
    });
    ended.Wait();
    return reading();
}

Common::Error AccessPoint::Job::Start(JobManagement::JobHandler* handler) {
    Run(handler, {});
    return Common::Success;
}

Common::Error AccessPoint::Job::Cancel() {
    // The cancellation ends the call, and the handler may destroy this job before the send returns.
    const std::shared_ptr<State> state = state_;
    std::shared_ptr<Call> call;
    {
        const Common::MutexLock lock(state->mutex);
        call = state->current.lock();
    }
    state->messenger->send(MakeRpc10CancelMessage(state->sessionId, state->id), {});
    if (call) {
        call->Cancel();
    }
    return Common::Success;
}

Common::Guid AccessPoint::Job::GetId() const {
    return state_->id;
}

void AccessPoint::Job::Detach() {
    state_->notifier->SetHandler(nullptr);
}

}  // namespace Corvalux
