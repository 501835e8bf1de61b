#include "ipc/rpc/job.h"

#include <string>
#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/serialization/xml_packet_serializer.h>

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

}  // namespace

/// What stays the same from one run to the next.
struct AccessPoint::Job::State {
    std::unique_ptr<Binding::Request> request;
    Common::Guid sessionId;
    std::shared_ptr<Imp::ProactiveMessenger> messenger;
    const Common::Guid id = Common::Guid::New();
    const std::string replyRoute = Rpc10ReplyRoute(id);
    const std::shared_ptr<JobNotifier> notifier = std::make_shared<JobNotifier>();

    /// Held while the request reads a reply.
    Common::Mutex mutex;
    bool cancelled GUARDED_BY(mutex) = false;
};

/// One run of a job, from its send until the server's status or the end of the connection.
class AccessPoint::Job::Call {
public:
    Call(std::shared_ptr<State> job, Imp::DoneFn done) : job_(std::move(job)), done_(std::move(done)) {}

    void OnReply(const Imp::Message& reply) {
        Common::Guid id;
        Imp::BufferRef body;
        if (ParseRpc10RepMessage(reply, id, body) || id != job_->id) {
            return;
        }
        const Common::MutexLock lock(job_->mutex);
        // Another thread can end the call by disconnecting, and the host then owns the results again.
        if (ended_) {
            return;
        }
        Common::Error error = job_->cancelled ? Errors::ActivityCanceled(Common::Here()) : Deliver(body);
        if (!failure_) {
            failure_ = std::move(error);
        }
    }

    void OnEnded(Common::Error result) {
        job_->messenger->setRoute(job_->replyRoute, {});
        {
            const Common::MutexLock lock(job_->mutex);
            ended_ = true;
            if (failure_) {
                result = failure_;
            }
        }
        job_->notifier->Report(result, done_);
    }

private:
    Common::Error Deliver(const Imp::BufferRef& body) {
        return Common::CatchError(Common::Here(), [&] {
            Serialization::XMLPacketDeserializer results(body.data.get(), body.size);
            job_->request->ReadReply(results);
        });
    }

    const std::shared_ptr<State> job_;
    const Imp::DoneFn done_;
    bool ended_ GUARDED_BY(job_->mutex) = false;
    /// Why a reply did not reach the request. The server's status knows nothing of that.
    Common::Error failure_ GUARDED_BY(job_->mutex);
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
    {
        const Common::MutexLock lock(state_->mutex);
        state_->cancelled = false;
    }
    state_->notifier->SetHandler(handler);
    Imp::Message message = MakeRequestMessage(*state_->request, state_->sessionId, state_->id);

    // The handler may destroy this job before the send returns. `call` keeps the messenger alive until then.
    const auto call = std::make_shared<Call>(state_, std::move(done));
    const Imp::ProactiveMessenger& messenger = *state_->messenger;
    // When the route cannot be set because the connection is gone, the send reports that.
    messenger.setRoute(state_->replyRoute,
                       [call](const Imp::Message& reply, const Imp::SendFn&, const Imp::DoneFn& handled) {
                           call->OnReply(reply);
                           // A failure here would be taken for the whole connection's.
                           handled(Common::Success);
                       });
    messenger.send(std::move(message), [call](Common::Error result) { call->OnEnded(std::move(result)); });
}

Common::Error AccessPoint::Job::Run(JobManagement::JobHandler* handler) {
    Common::Event ended(false, false);
    Common::Error result;
    Run(handler, [&ended, &result](Common::Error outcome) {
        result = std::move(outcome);
        ended.Set();
    });
    ended.Wait();
    return result;
}

Common::Error AccessPoint::Job::Start(JobManagement::JobHandler* handler) {
    Run(handler, {});
    return Common::Success;
}

Common::Error AccessPoint::Job::Cancel() {
    // The cancellation ends the call, and the handler may destroy this job before the send returns.
    const std::shared_ptr<State> state = state_;
    {
        const Common::MutexLock lock(state->mutex);
        state->cancelled = true;
    }
    state->messenger->send(MakeRpc10CancelMessage(state->sessionId, state->id), {});
    return Common::Success;
}

Common::Guid AccessPoint::Job::GetId() const {
    return state_->id;
}

void AccessPoint::Job::Detach() {
    state_->notifier->SetHandler(nullptr);
}

}  // namespace Corvalux
