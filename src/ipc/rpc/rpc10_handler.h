#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <corvalux/base/mutex.h>
#include <corvalux/ipc/message/route_handler.h>
#include <corvalux/ipc/rpc/component_stub.h>
#include <corvalux/ipc/session/profile_dispatcher.h>
#include <corvalux/ipc/session/session_listener.h>
#include <corvalux/ipc/session/session_manager.h>

#include "ipc/rpc/fresh_threads.h"
#include "ipc/rpc/reply_sender.h"
#include "ipc/rpc/work_table.h"

namespace Corvalux {

/// The server's side of remote calls: it keeps the host's stubs, admits requests and runs each on a thread of its own.
/// Any thread may call. No lock of its own is held while the host's code, a send or a completion runs.
/// Destroying it does not wait for calls that still run; they need nothing of this object.
class Rpc10Handler final : public SessionListener {
public:
    class Work;

    /// Begins to admit requests. Both objects are borrowed until WaitAllWorks has returned, and may be null.
    /// With `impersonateUnknown`, calls of the type Unknown run as the caller too.
    void Init(Core::Sessions::SessionManager* sessions, ProfileDispatcher* profiles, bool impersonateUnknown);

    /// Replaces any stub of the same component, also while calls run. A null stub changes nothing. Always succeeds.
    Common::Error RegisterStub(const std::shared_ptr<Core::ComponentStub>& stub);

    /// The route handler for "/rpc/10/req/*", "/rpc/10/cancel/*" and "/rpc/10/stubs". It does not block, and `done` is
    /// called exactly once: for a request that was admitted, on the call's thread when its routine has returned.
    void Process(Imp::Message message, Imp::SendFn send, Imp::DoneFn done);

    /// Refuses requests from now until the next Init, with IpcDown, tells every call under way that its session is
    /// ending, as a disconnect does, and waits for every call that was admitted, cancelled or not. Afterwards each has
    /// called its `done`, and the handler has no thread left. A routine that ignores the end holds it up.
    ///
    /// It does not wait for peers: replies and statuses may still be queued, and the server lets them drain before it
    /// closes the sockets. For one thread to call, and never for a routine.
    void WaitAllWorks();

    /// Whether the calling thread runs a routine, which WaitAllWorks would wait for.
    static bool OnRoutineThread();

    /// The calls of the session's last life can no longer be cancelled from it.
    void OnSessionStarted(const Common::Guid& session) override;
    /// Tells what the session's calls have registered for this moment, and what they register later, also those
    /// admitted before and entered after it. The calls themselves run on.
    void OnSessionClosed(const Common::Guid& session, const Common::Error& reason) override;

private:
    /// What Init was given.
    struct Settings {
        Core::Sessions::SessionManager* sessions = nullptr;
        ProfileDispatcher* profiles = nullptr;
        bool impersonateUnknown = false;
    };

    /// What the handler shares with its works, which may outlive it.
    struct Calls {
        WorkTable<Work> works;
        ReplySender replies;
    };

    /// Success means that the call's thread has taken `done` over.
    Common::Error OnRequest(const Imp::Message& message, Imp::SendFn send, const Imp::DoneFn& done);
    Common::Error PushWork(WorkTable<Work>::Ticket ticket, const std::shared_ptr<Work>& work);
    Common::Error OnCancelRequest(const Imp::Message& message);
    void OnStubs(const Imp::Message& message, const Imp::SendFn& send, const Imp::DoneFn& done);

    Common::Error GetSettings(Settings& settings) const;
    std::shared_ptr<Core::ComponentStub> FindStub(std::uint32_t componentId) const;
    std::vector<Imp::Message> DescribeStubs(const Common::Guid& session) const;

    const std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();

    mutable Common::Mutex mutex_;
    Settings settings_ GUARDED_BY(mutex_);
    bool stopped_ GUARDED_BY(mutex_) = false;
    /// From Init until WaitAllWorks.
    std::shared_ptr<FreshThreads> threads_ GUARDED_BY(mutex_);
    std::map<std::uint32_t, std::shared_ptr<Core::ComponentStub>> stubs_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
