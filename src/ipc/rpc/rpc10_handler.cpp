#include "ipc/rpc/rpc10_handler.h"

#include <algorithm>
#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "ipc/message/routes.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/rpc/admission_step.h"
#include "ipc/rpc/impersonating_routine.h"
#include "ipc/rpc/parallel_context.h"
#include "ipc/rpc/work.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

using Caller = Rpc10Handler::Work::Caller;

struct RequestParts {
    Common::Guid id;
    std::uint32_t component = 0;
    std::uint32_t version = 0;
    std::uint32_t method = 0;
    Imp::BufferRef body;
};

Common::Error ReadCaller(const Common::Guid& session, Sessional::SessionManager* sessions, Caller& caller) {
    std::shared_ptr<Network::JWT::Payload> payload;
    if (Common::Error error = Sessional::GetToken(session, sessions, caller.token, payload)) {
        return error;
    }
    if (Common::Error error = Sessional::GetRole(session, sessions, caller.role)) {
        return error;
    }
    return Sessional::GetSeq(session, sessions, caller.sequence);
}

Common::Error CheckRequest(const Core::ComponentStub* stub, const RequestParts& request, Core::MethodInfo& method) {
    if (stub == nullptr) {
        return Errors::ComponentNotFound(Common::Here("OnRequest"), request.component);
    }
    if (request.version < stub->GetInfo().GetMinVersion()) {
        return Errors::RequestVersionTooOld(Common::Here("OnRequest"));
    }
    return stub->GetInfo().GetMethodInfo(request.method, &method);
}

std::unique_ptr<Core::Routine> CreateRoutine(Core::ComponentStub& stub, const RequestParts& request,
                                             std::weak_ptr<Core::CompletionHandler> completion) {
    const auto version =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(request.version, stub.GetInfo().GetVersion()));
    return stub.CreateRoutine(request.method, request.body.data.get(), request.body.size, version,
                              std::move(completion));
}

bool RunsAsCaller(Core::CallType type, bool impersonateUnknown) {
    return type == Core::CallType::Business || (type == Core::CallType::Unknown && impersonateUnknown);
}

StubInfo Describe(const Core::ComponentInfo& component) {
    return {component.GetComponentId(), static_cast<std::uint32_t>(component.GetVersion()),
            static_cast<std::uint32_t>(component.GetMinVersion()), component.GetExtraInfo()};
}

}  // namespace

void Rpc10Handler::Init(Core::Sessions::SessionManager* sessions, ProfileDispatcher* profiles,
                        bool impersonateUnknown) {
    calls_->replies.ResumeWaiting();
    const Common::MutexLock lock(mutex_);
    if (!threads_) {
        threads_ = std::make_shared<FreshThreads>();
    }
    settings_ = {sessions, profiles, impersonateUnknown};
    stopped_ = false;
}

Common::Error Rpc10Handler::RegisterStub(const std::shared_ptr<Core::ComponentStub>& stub) {
    if (stub) {
        const std::uint32_t componentId = stub->GetInfo().GetComponentId();
        // Outlives the lock: destroying a stub runs the host's code.
        std::shared_ptr<Core::ComponentStub> replaced;
        const Common::MutexLock lock(mutex_);
        replaced = std::exchange(stubs_[componentId], stub);
    }
    return Common::Success;
}

void Rpc10Handler::Process(Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
    const std::string route = message.Route();
    if (route.starts_with(Routes::kRpc10Request)) {
        const auto admit = [&] { return OnRequest(message, std::move(send), done); };
        if (const Common::Error refusal = Common::CatchError(Common::Here("OnRequest"), admit)) {
            done(refusal);
        }
    } else if (route.starts_with(Routes::kRpc10Stubs)) {
        OnStubs(message, send, done);
    } else if (route.starts_with(Routes::kRpc10Cancel)) {
        done(OnCancelRequest(message));
    } else {
        done(Errors::UnknownRpc10Route(Common::Here()));
    }
}

Common::Error Rpc10Handler::OnRequest(const Imp::Message& message, Imp::SendFn send, const Imp::DoneFn& done) {
    Settings settings;
    if (Common::Error error = GetSettings(settings)) {
        return error;
    }
    const Common::Guid session = message.Session();
    // Before the caller is read: an end of the session from here on reaches this request.
    WorkTable<Work>::Ticket ticket = calls_->works.Admit(session);
    Caller caller;
    if (Common::Error error = ReadCaller(session, settings.sessions, caller)) {
        return error;
    }
    // Throws for a session in which nobody has logged in, before the stubs are asked anything: a stranger hears the
    // same whatever it names, and learns nothing of what the host serves.
    const Security::Token token = Security::TokenSource(caller.token).GetToken();
    RequestParts request;
    if (Common::Error error = ParseRpc10ReqMessage(message, request.id, request.component, request.version,
                                                   request.method, request.body)) {
        return error;
    }
    const std::shared_ptr<Core::ComponentStub> stub = FindStub(request.component);
    Core::MethodInfo method;
    if (Common::Error error = CheckRequest(stub.get(), request, method)) {
        return error;
    }

    const auto work = std::make_shared<Work>(Work::Admission{.location = Common::Here(),
                                                             .id = {session, request.id},
                                                             .caller = std::move(caller),
                                                             .stub = stub,
                                                             .send = std::move(send),
                                                             .done = done,
                                                             .sessions = settings.sessions,
                                                             .calls = calls_},
                                             message);
    std::unique_ptr<Core::Routine> routine = CreateRoutine(*stub, request, work);
    if (!routine) {
        return Errors::FunctionNotSupported(Common::Here());
    }
    if (RunsAsCaller(method.callType, settings.impersonateUnknown)) {
        routine = Core::MakeImpersonatingRoutine(std::move(routine), token);
    }
    work->SetRoutine(std::move(routine));
    if (Common::Error error = work->ConsolidateClientIdentity(settings.profiles)) {
        return error;
    }
    return PushWork(std::move(ticket), work);
}

Common::Error Rpc10Handler::PushWork(WorkTable<Work>::Ticket ticket, const std::shared_ptr<Work>& work) {
    BeforeWorkEntry(work->Id());
    if (calls_->works.Enter(std::move(ticket), work->Id(), work) == Admitted::Ended) {
        // What the routine registers is told at once; after a stop it does not run at all.
        work->OnSessionClosed();
    }
    std::shared_ptr<FreshThreads> threads;
    {
        const Common::MutexLock lock(mutex_);
        threads = threads_;
    }
    if (!threads) {
        calls_->works.Erase(work->Id(), *work);
        return Errors::IpcDown(Common::Here());
    }
    Common::Error error = Common::CatchError(Common::Here(), [&] {
        return threads->Run(
            [work](const Common::Error& noThread) { noThread ? work->Refuse(noThread) : work->Execute(); });
    });
    if (error) {
        calls_->works.Erase(work->Id(), *work);
    }
    return error;
}

Common::Error Rpc10Handler::OnCancelRequest(const Imp::Message& message) {
    CallId id{message.Session(), {}};
    if (Common::Error error = ParseRpc10CancelMessage(message, id.request)) {
        return error;
    }
    if (const std::shared_ptr<Work> work = calls_->works.Find(id)) {
        work->Cancel();
    }
    return Common::Success;
}

void Rpc10Handler::OnStubs(const Imp::Message& message, const Imp::SendFn& send, const Imp::DoneFn& done) {
    std::vector<Imp::Message> listing;
    const Common::Error error = Common::CatchError(Common::Here(), [&] { listing = DescribeStubs(message.Session()); });
    if (listing.empty() || !send) {
        done(error);
        return;
    }
    const auto sends = std::make_shared<Detail::ParallelContext>(listing.size(), done);
    for (Imp::Message& stubInfo : listing) {
        send(std::move(stubInfo), [sends](const Common::Error& result) { sends->OnPartDone(result); });
    }
}

void Rpc10Handler::WaitAllWorks() {
    std::shared_ptr<FreshThreads> threads;
    {
        const Common::MutexLock lock(mutex_);
        stopped_ = true;
        threads = std::move(threads_);
    }
    calls_->replies.StopWaiting();
    // As a disconnect does: a routine that waits for its session's end hears of it, and the stop need not wait long.
    // A request admitted but not yet entered is marked, and hears of the end as it enters.
    for (const std::shared_ptr<Work>& work : calls_->works.EndAll()) {
        work->OnSessionClosed();
    }
    if (threads) {
        threads->Stop();
    }
}

void Rpc10Handler::OnSessionStarted(const Common::Guid& session) {
    // Whoever binds the session now may be somebody else, and must not cancel what the last one began.
    calls_->works.Detach(session);
}

void Rpc10Handler::OnSessionClosed(const Common::Guid& session, const Common::Error&) {
    for (const std::shared_ptr<Work>& work : calls_->works.EndSession(session)) {
        work->OnSessionClosed();
    }
}

Common::Error Rpc10Handler::GetSettings(Settings& settings) const {
    const Common::MutexLock lock(mutex_);
    if (stopped_) {
        return Errors::IpcDown(Common::Here("OnRequest"));
    }
    settings = settings_;
    return Common::Success;
}

std::shared_ptr<Core::ComponentStub> Rpc10Handler::FindStub(std::uint32_t componentId) const {
    const Common::MutexLock lock(mutex_);
    const auto found = stubs_.find(componentId);
    return found != stubs_.end() ? found->second : nullptr;
}

std::vector<Imp::Message> Rpc10Handler::DescribeStubs(const Common::Guid& session) const {
    std::map<std::uint32_t, std::shared_ptr<Core::ComponentStub>> stubs;
    {
        const Common::MutexLock lock(mutex_);
        stubs = stubs_;
    }
    std::vector<Imp::Message> listing;
    listing.reserve(stubs.size());
    for (const auto& [componentId, stub] : stubs) {
        listing.push_back(MakeStubInfoMessage(session, Describe(stub->GetInfo())));
    }
    return listing;
}

}  // namespace Corvalux
