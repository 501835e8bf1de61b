#pragma once

#include <cstddef>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/ipc/session/role_manager.h>

namespace Core {

/// Where a routine hands in its reply. The library implements it.
class CompletionHandler {
public:
    /// With success, sends a copy of the bytes to the caller as the reply and waits until the connection has taken
    /// them or has failed, or until the server is being de-initialised. With a failure, sends nothing, and that
    /// failure is the call's result whatever Routine::Run returns. Either way the call can no longer be cancelled.
    ///
    /// Call it before Run returns, since the caller stops listening then, and never on a loop thread (in
    /// ComponentStub::CreateRoutine or a CancelHandler), which would wait for itself.
    virtual void Complete(const Common::Error& result, const void* data, std::size_t size) = 0;

    virtual ~CompletionHandler() = default;
};

/// The server's side of one call, made by a ComponentStub.
///
///     Common::Error Run() override {
///         Serialization::XMLPacketSerializer results;
///         results.Write("Text", text_);
///         std::vector<std::uint8_t> reply;
///         results.GetResult(reply);
///         completion_.lock()->Complete(Common::Success, reply.data(), reply.size());
///         return Common::Success;
///     }
class Routine : Common::NonCopyable {
public:
    virtual ~Routine() = default;

    /// Runs once, on a thread that has run nothing before and ends afterwards, so it may block for as long as it
    /// needs. The thread has every signal blocked, acts as the method's CallType says, and has the call as its
    /// OperationalContext. What Run returns or throws is the call's result.
    ///
    /// A server that is de-initialised waits for every routine, so Ipc_Server_Deinit fails when a routine calls it.
    virtual Common::Error Run() = 0;

    /// Called before Run when the caller's session has a role, which stays valid for as long as the routine.
    /// The result is not used.
    virtual Common::Error SetRole([[maybe_unused]] Role* role) { return Common::Success; }
};

}  // namespace Core
