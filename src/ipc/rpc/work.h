#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <corvalux/base/mutex.h>

#include "ipc/rpc/base_operational_context.h"
#include "ipc/rpc/closure_callbacks.h"
#include "ipc/rpc/rpc10_handler.h"

namespace Corvalux {

/// One call on the server: the routine's completion handler and, while the routine runs, its thread's context.
/// The handler prepares it on a loop thread. Once its own thread has it, only what the mutex guards changes.
class Rpc10Handler::Work final : public Core::CompletionHandler, public Core::BaseOperationalContext {
public:
    /// What the session knew of the caller when the request came.
    struct Caller {
        Security::Token token;
        std::shared_ptr<Core::Role> role;
        std::uint64_t sequence = 0;
    };

    struct Admission {
        Common::ErrorLocation location;
        CallId id;
        Caller caller;
        /// Kept, since its routine may depend on it and another stub may replace it meanwhile.
        std::shared_ptr<Core::ComponentStub> stub;
        Imp::SendFn send;
        Imp::DoneFn done;
        Core::Sessions::SessionManager* sessions = nullptr;
        std::shared_ptr<Calls> calls;
    };

    /// Takes the call's properties from the meta entries of `request`.
    Work(Admission admission, const Imp::Message& request);

    const CallId& Id() const { return admission_.id; }
    void SetRoutine(std::unique_ptr<Core::Routine> routine);
    /// Asks the host who the client is, unless the request says so itself. A failure refuses the call.
    Common::Error ConsolidateClientIdentity(ProfileDispatcher* profiles);

    /// The whole life of the call's thread: runs the routine and reports its result. Throws nothing.
    void Execute();
    /// In place of Execute: ends the call without running the routine. Throws nothing.
    void Refuse(const Common::Error& reason);
    /// Tells the newest cancel handler, the first time.
    void Cancel();
    /// Tells what the session's calls have registered for its end. What this call registers later is told at once.
    void OnSessionClosed();

    void Complete(const Common::Error& result, const void* data, std::size_t size) override;

    const Common::ErrorLocation* GetLocation() const override { return &admission_.location; }
    void GetProperties(Core::Properties& properties) const override { properties = properties_; }
    Core::UserInfo* GetUserInfo() const override { return userInfo_.get(); }
    Common::Error Callback(Common::ByteView request, Common::Bytes& reply) override;
    void SetProgress(std::uint32_t) override {}
    std::uint32_t GetProgress() const override { return 0; }
    void ResetProgress() override {}
    void SetCancelHandler(const std::shared_ptr<Core::CancelHandler>& handler) override;
    std::uint64_t GetSequence() const override { return admission_.caller.sequence; }
    Common::Error GetRemotePeerAddress(std::u16string& address) const override;
    std::uint64_t GetKind() const override { return kRemoteCall; }
    Common::Error SubscribeSessionClosed(Core::SessionNotifyTarget* target,
                                         std::shared_ptr<Core::SessionNotifyHolder>& holder) override;

private:
    void PushCancelHandler(const std::shared_ptr<Core::CancelHandler>& handler);
    void PopCancelHandler();
    bool IsSessionClosed();
    Common::Error FailureGivenToComplete();

    const Admission admission_;
    const std::unique_ptr<Core::UserInfo> userInfo_;
    Core::Properties properties_;

    Common::Mutex mutex_;
    bool cancelled_ GUARDED_BY(mutex_) = false;
    bool sessionClosed_ GUARDED_BY(mutex_) = false;
    /// The newest is last.
    std::vector<std::shared_ptr<Detail::OperationalHandlerOnClosed>> cancelHandlers_ GUARDED_BY(mutex_);
    Common::Error failure_ GUARDED_BY(mutex_);

    /// Last, so that the host's routine is the first to go.
    std::unique_ptr<Core::Routine> routine_;
};

}  // namespace Corvalux
