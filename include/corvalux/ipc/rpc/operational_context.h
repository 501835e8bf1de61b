#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/ipc/rpc/cancellation.h>
#include <corvalux/ipc/rpc/properties.h>
#include <corvalux/ipc/rpc/user_info.h>
#include <corvalux/platform/operational_context.h>

namespace Core {

/// What an operation was started with.
struct StartupInfo {
    Properties properties;
};

/// A copy of what an OperationalContext knows, for work that goes on after the operation. It never changes.
class OperationalContextData {
public:
    virtual ~OperationalContextData() = default;

    virtual const Common::ErrorLocation* GetLocation() const = 0;
    virtual std::shared_ptr<StartupInfo> GetStartupInfo() const = 0;
    virtual std::uint64_t GetSequence() const = 0;
    virtual std::uint64_t GetKind() const = 0;
    virtual UserInfo* GetUserInfo() const = 0;
};

/// The operation on whose behalf a thread is working. A routine finds its call here:
///
///     Core::OperationalContext* call = Core::GetOperationalContextAccessor().GetContext();
///     call->SetCancelHandler(waiter);
///
/// The context of a call is valid until Routine::Run returns; until then any thread may use it.
class OperationalContext : Common::NonCopyable {
public:
    /// What GetKind answers for a remote call.
    static constexpr std::uint64_t kRemoteCall = 1;

    virtual ~OperationalContext() = default;

    /// Where the operation was created.
    virtual const Common::ErrorLocation* GetLocation() const = 0;
    /// Replaces `properties` by those of the request. What they say of the client's identity is the caller's claim.
    virtual void GetProperties(Properties& properties) const = 0;
    /// Who is really calling. The context owns the object.
    virtual UserInfo* GetUserInfo() const = 0;

    /// Calls back to whoever started the operation. A remote call cannot: Errors::CallbackUnsupported.
    virtual Common::Error Callback(Common::ByteView request, Common::Bytes& reply) = 0;

    /// For a host's own operations that report how far they have come. A remote call keeps nothing and answers 0.
    virtual void SetProgress(std::uint32_t percent) = 0;
    virtual std::uint32_t GetProgress() const = 0;
    virtual void ResetProgress() = 0;

    /// Pushes a handler, or pops the newest when given none. A cancellation is told to the newest handler only, and
    /// to each that is pushed afterwards; the end of the session is told to all. The context holds handlers weakly.
    virtual void SetCancelHandler(const std::shared_ptr<CancelHandler>& handler) = 0;

    /// The number that the session drew when it logged in.
    virtual std::uint64_t GetSequence() const = 0;
    /// A remote call empties `address` and fails with Errors::UnsupportedPeerAddress.
    virtual Common::Error GetRemotePeerAddress(std::u16string& address) const = 0;
    /// kRemoteCall, or a value of the host's for a context of its own.
    virtual std::uint64_t GetKind() const = 0;

    /// Has `target` notified when the caller's session closes, for as long as `holder` is kept. Fails, and leaves
    /// `holder` alone, when the session is gone already.
    virtual Common::Error SubscribeSessionClosed(SessionNotifyTarget* target,
                                                 std::shared_ptr<SessionNotifyHolder>& holder) = 0;

    /// The same object every time.
    virtual std::shared_ptr<OperationalContextData> GetData() = 0;
};

class OperationalContextAccessor {
public:
    /// The calling thread's context, or null.
    virtual OperationalContext* GetContext() const = 0;

protected:
    ~OperationalContextAccessor() = default;
};

/// Asks the platform's operational-context service, so every module of the process sees the same contexts.
class OperationalContextAccessorImpl final : public OperationalContextAccessor {
public:
    OperationalContext* GetContext() const override {
        OperationalContext* context = nullptr;
        return ::GetOperationalContext(&context, kOperationalContextVersion) ? context : nullptr;
    }
};

/// For any thread, at any time.
inline const OperationalContextAccessor& GetOperationalContextAccessor() {
    static constexpr OperationalContextAccessorImpl accessor;
    return accessor;
}

}  // namespace Core
