#include "ipc/api/library_state.h"

#include <algorithm>
#include <cerrno>

#include <corvalux/core/catalog/errors.h>

#include "base/scope_exit.h"
#include "ipc/client/connection_manager.h"
#include "ipc/rpc/rpc10_handler.h"
#include "ipc/server/server.h"
#include "ipc/transport/io_base.h"

namespace Corvalux {
namespace {

/// A de-initialisation waits for the loops, and the server's also for the routines, so one of those threads would
/// wait for itself.
Common::Error RefuseToWaitForItself(bool forRoutines) {
    const bool wouldWait = Libevent::IoBase::OnLoopThread() || (forRoutines && Rpc10Handler::OnRoutineThread());
    return wouldWait ? Common::Success.WithErrno(EDEADLK) : Common::Success;
}

}  // namespace

LibraryState& LibraryState::Instance() {
    static Common::Immortal<LibraryState> state;
    return *state;
}

LibraryState::LibraryState() {
    Libevent::Api::SetInstance(&transport_);
    // The first lookup reads the language's texts from the library's file. Do it now: later it could fall to a thread
    // that acts as a caller who may not read that file, or to a process that is out of descriptors.
    Resources::GetString(Resources::kCompany);
}

Common::Error LibraryState::EnsureStarted(bool useTls, std::uint32_t loopCount) {
    if (!started_) {
        if (Common::Error error = transport_.Init(useTls)) {
            return error;
        }
        started_ = true;
    }
    return transport_.StartLoops(loopCount);
}

Common::Error LibraryState::TearDownIfUnused() {
    if (clientCount_ != 0 || serverCount_ != 0) {
        return Common::Success;
    }
    started_ = false;
    return transport_.TearDown();
}

Common::Error LibraryState::ClientInit(const Config::ClientConfig& config) {
    if (clientCount_ == 0) {
        const bool useTls = std::any_of(config.endpoints.begin(), config.endpoints.end(), [](const auto& entry) {
            return entry.second.protocol == Config::kTlsProtocol;
        });
        if (Common::Error error = EnsureStarted(useTls, config.loopCount)) {
            return error;
        }
        Publish(ClientHalf{std::make_shared<ConnectionManager>(config, &connectionTags_), config.selfType});
    }
    ++clientCount_;
    return Common::Success;
}

Common::Error LibraryState::ClientDeinit() {
    if (Common::Error error = RefuseToWaitForItself(/*forRoutines=*/false)) {
        return error;
    }
    if (clientCount_ == 0) {
        return Errors::ClientNotInitialized(Common::Here());
    }
    if (--clientCount_ == 0) {
        // Withdrawn first, so that an observer that hears of the end finds the half gone.
        const ClientHalf client = GetClient();
        Publish(ClientHalf());
        client.connections->Shutdown();
    }
    return TearDownIfUnused();
}

Common::Error LibraryState::ServerInit(const Config::ServerConfig& config) {
    if (stoppingServer_) {
        return Common::Success.WithErrno(EBUSY);
    }
    if (serverCount_ == 0) {
        if (Common::Error error = EnsureStarted(config.listeners.contains(Config::kTlsProtocol), config.loopCount)) {
            return error;
        }
        auto server = std::make_shared<Server>(config, &services_, &connectionTags_);
        services_.AddSessionListener(server->GetRpc10Handler());
        Publish(ServerHalf{std::move(server), config.security});
    }
    ++serverCount_;
    return Common::Success;
}

Common::Error LibraryState::ServerDeinit() {
    if (Common::Error error = RefuseToWaitForItself(/*forRoutines=*/true)) {
        return error;
    }
    // The stop tells the session listeners, on this thread, of every session's end. A listener that de-initialises
    // the server then finds it ended already.
    if (serverCount_ == 0 || stoppingServer_) {
        return Errors::ServerNotInitialized(Common::Here());
    }
    if (serverCount_ == 1) {
        stoppingServer_ = true;
        const Common::ScopeExit stopped([this] { stoppingServer_ = false; });
        // Withdrawn last: the routines for which this waits may still ask about their sessions.
        GetServer().server->Stop();
        Publish(ServerHalf());
        services_.RemoveAllSessionListeners();
    }
    --serverCount_;
    return TearDownIfUnused();
}

LibraryState::ClientHalf LibraryState::GetClient() {
    const Common::MutexLock lock(mutex_);
    return client_;
}

LibraryState::ServerHalf LibraryState::GetServer() {
    const Common::MutexLock lock(mutex_);
    return server_;
}

// Both swap, so that the old half is destroyed with the parameter, after the lock.

void LibraryState::Publish(ClientHalf client) {
    const Common::MutexLock lock(mutex_);
    std::swap(client_, client);
}

void LibraryState::Publish(ServerHalf server) {
    const Common::MutexLock lock(mutex_);
    std::swap(server_, server);
}

}  // namespace Corvalux
