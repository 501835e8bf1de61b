#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>
#include <corvalux/ipc/client/client_config.h>
#include <corvalux/ipc/server/server_config.h>

#include "base/immortal.h"
#include "ipc/api/host_services.h"
#include "ipc/transport/api.h"

namespace Corvalux {

class ConnectionManager;
class Server;

/// What stands behind the exported functions: the transport, and the client and server halves that share it.
///
/// Each half counts its initialisations. The transport starts with the first half and stops with the last. The host
/// initialises and de-initialises one call at a time, and those calls may throw; any thread may ask for a half.
/// The state is never destroyed, since its threads may be running while the process exits.
class LibraryState : Common::NonCopyable {
public:
    /// A half that is not initialised has null for its object.
    struct ClientHalf {
        std::shared_ptr<ConnectionManager> connections;
        PeerType selfType = kUnknownPeerType;
    };
    struct ServerHalf {
        std::shared_ptr<Server> server;
        bool security = false;
    };

    static LibraryState& Instance();

    Common::Error ClientInit(const Config::ClientConfig& config);
    Common::Error ClientDeinit();
    Common::Error ServerInit(const Config::ServerConfig& config);
    Common::Error ServerDeinit();

    ClientHalf GetClient();
    ServerHalf GetServer();
    HostServices& Services() { return services_; }
    /// Whether the last de-initialisation of the server is stopping it.
    bool IsStoppingServer() const { return stoppingServer_; }

private:
    friend class Common::Immortal<LibraryState>;

    LibraryState();

    Common::Error EnsureStarted(bool useTls, std::uint32_t loopCount);
    Common::Error TearDownIfUnused();
    void Publish(ClientHalf client);
    void Publish(ServerHalf server);

    Libevent::Api transport_;
    HostServices services_;
    /// Shared by the halves and never reset, so that no two connections of a process have the same tag.
    std::atomic<std::uint64_t> connectionTags_ = 0;

    bool started_ = false;
    std::uint32_t clientCount_ = 0;
    std::uint32_t serverCount_ = 0;
    /// While the last de-initialisation of the server stops it. Its callbacks may not start or end it once more.
    std::atomic<bool> stoppingServer_ = false;

    Common::Mutex mutex_;
    ClientHalf client_ GUARDED_BY(mutex_);
    ServerHalf server_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux
