#include "ipc/rpc/work.h"

#include <utility>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/rpc/user_info_ext.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

/// Of entries with the same key, the first counts. A value ends at its first NUL, as the host's C strings would.
Core::Properties ReadProperties(const Imp::Message& request) {
    Core::Properties properties;
    for (std::uint32_t index = 0; auto entry = request.GetMeta(index); ++index) {
        const std::string_view value(entry->value);
        properties.try_emplace(std::move(entry->key), Common::Utf8ToUtf16(value.substr(0, value.find('\0'))));
    }
    return properties;
}

thread_local bool runsRoutine = false;

}  // namespace

bool Rpc10Handler::OnRoutineThread() {
    return runsRoutine;
}

Rpc10Handler::Work::Work(Admission admission, const Imp::Message& request)
    : admission_(std::move(admission)),
      userInfo_(std::make_unique<Connectivity::UserInfoExt>(admission_.caller.token, Connectivity::LogonRecord{})),
      properties_(ReadProperties(request)) {
    const bool infrastructural = admission_.stub->GetInfo().IsInfrastructural();
    Core::SetCallType(infrastructural ? Core::CallType::Infrastructural : Core::CallType::Business, properties_);
}

void Rpc10Handler::Work::SetRoutine(std::unique_ptr<Core::Routine> routine) {
    routine_ = std::move(routine);
    if (admission_.caller.role) {
        routine_->SetRole(admission_.caller.role.get());
    }
}

Common::Error Rpc10Handler::Work::ConsolidateClientIdentity(ProfileDispatcher* profiles) {
    if (profiles == nullptr || properties_.contains(Core::kClientProfileIdProperty)) {
        return Common::Success;
    }
    const Common::ErrorLocation here = Common::Here();
    const auto session = admission_.sessions->FindSession(here, Id().session);
    ClientIdentity identity;
    Common::Error error = profiles->GetClientIdentity(here, session, identity, {});

    if (!error) {
        properties_[Core::kClientProfileIdProperty] = Common::Widen(identity.profileId.ToString());
        properties_[Core::kClientSidProperty] = std::move(identity.sid);
        properties_[Core::kClientNameProperty] = std::move(identity.name);
    } else if (error.Contains(kTrustedContextCode)) {
        properties_[Core::kTrustedContextProperty] = u"1";
        return Common::Success;
    }
    return error;
}

void Rpc10Handler::Work::Execute() {
    SetOperationalContext(this, Core::kOperationalContextVersion);
    runsRoutine = true;
    const Common::Error returned = Common::CatchError(Common::Here(), [this] { return routine_->Run(); });
    runsRoutine = false;
    admission_.calls->works.Erase(Id(), *this);
    SetOperationalContext(nullptr, Core::kOperationalContextVersion);

    const Common::Error completed = FailureGivenToComplete();
    Common::CatchError(Common::Here(), [&] { admission_.done(completed ? completed : returned); });
}

void Rpc10Handler::Work::Refuse(const Common::Error& reason) {
    admission_.calls->works.Erase(Id(), *this);
    Common::CatchError(Common::Here(), [&] { admission_.done(reason); });
}

void Rpc10Handler::Work::Complete(const Common::Error& result, const void* data, std::size_t size) {
    if (result) {
        const Common::MutexLock lock(mutex_);
        if (!failure_) {
            failure_ = result;
        }
    } else {
        const auto body = Imp::BufferRef::Copy({static_cast<const std::uint8_t*>(data), size});
        admission_.calls->replies.Send(admission_.send, MakeRpc10RepMessage(Id().session, Id().request, body));
    }
    admission_.calls->works.Erase(Id(), *this);
}

Common::Error Rpc10Handler::Work::FailureGivenToComplete() {
    const Common::MutexLock lock(mutex_);
    return failure_;
}

Common::Error Rpc10Handler::Work::Callback(Common::ByteView, Common::Bytes&) {
    return Errors::CallbackUnsupported(Common::Here());
}

Common::Error Rpc10Handler::Work::GetRemotePeerAddress(std::u16string& address) const {
    address.clear();
    return Errors::UnsupportedPeerAddress(Common::Here());
}

void Rpc10Handler::Work::Cancel() {
    std::shared_ptr<Detail::OperationalHandlerOnClosed> newest;
    {
        const Common::MutexLock lock(mutex_);
        if (std::exchange(cancelled_, true) || cancelHandlers_.empty()) {
            return;
        }
        newest = cancelHandlers_.back();
    }
    newest->OnCancel();
}

void Rpc10Handler::Work::SetCancelHandler(const std::shared_ptr<Core::CancelHandler>& handler) {
    if (handler) {
        PushCancelHandler(handler);
    } else {
        PopCancelHandler();
    }
}

void Rpc10Handler::Work::PushCancelHandler(const std::shared_ptr<Core::CancelHandler>& handler) {
    const auto entry = std::make_shared<Detail::OperationalHandlerOnClosed>(handler);
    // Without its session the call can still be cancelled.
    Sessional::AddCallback(Id().session, admission_.sessions, entry);

    bool cancelled = false;
    {
        const Common::MutexLock lock(mutex_);
        cancelHandlers_.push_back(entry);
        cancelled = cancelled_;
    }
    if (cancelled) {
        entry->OnCancel();
    }
    if (IsSessionClosed()) {
        entry->OnClosed();
    }
}

void Rpc10Handler::Work::PopCancelHandler() {
    const Common::MutexLock lock(mutex_);
    if (!cancelHandlers_.empty()) {
        cancelHandlers_.pop_back();
    }
}

Common::Error Rpc10Handler::Work::SubscribeSessionClosed(Core::SessionNotifyTarget* target,
                                                         std::shared_ptr<Core::SessionNotifyHolder>& holder) {
    const auto subscription = std::make_shared<Detail::SessionHandlerOnClosed>(target);
    if (Common::Error error = Sessional::AddCallback(Id().session, admission_.sessions, subscription)) {
        return error;
    }
    holder = Detail::SessionHandlerOnClosed::MakeHolder(subscription);
    if (IsSessionClosed()) {
        subscription->OnClosed();
    }
    return Common::Success;
}

void Rpc10Handler::Work::OnSessionClosed() {
    // In this order, whatever the routine registers meanwhile either is in one of the lists or sees the mark.
    std::vector<std::shared_ptr<Detail::OperationalHandlerOnClosed>> handlers;
    {
        const Common::MutexLock lock(mutex_);
        sessionClosed_ = true;
        handlers = cancelHandlers_;
    }
    Common::CatchError(Common::Here(), [this] { return Sessional::FireCallbacks(Id().session, admission_.sessions); });
    // A handler that came after the host had removed the session is in our list alone. None is told twice.
    for (const auto& handler : handlers) {
        handler->OnClosed();
    }
}

bool Rpc10Handler::Work::IsSessionClosed() {
    const Common::MutexLock lock(mutex_);
    return sessionClosed_;
}

}  // namespace Corvalux
