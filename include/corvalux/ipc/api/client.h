#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/export.h>
#include <corvalux/base/guid.h>
#include <corvalux/ipc/client/client_config.h>
#include <corvalux/ipc/client/connect_settings.h>
#include <corvalux/ipc/client/connection_observer.h>
#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/rpc/access_point.h>

// The client half of the library.
//
// No function throws. One that takes `error` stores its outcome there, success included, and returns whether it
// succeeded. `error`, `info` and `observer` may be null; any other pointer only where that is said.
//
// The host initialises and de-initialises the two halves one call at a time, and never from one of the library's
// callbacks. Any number of threads may connect at once.
extern "C" {

/// Initialises with the default endpoints, Config::MakeDefaultClientConfig(0, kDefaultBasePort).
CORVALUX_EXPORT bool Ipc_Client_Init(Common::Error* error);

/// The first initialisation starts the client's loop threads. Later ones are only counted, whatever they are given.
/// A null configuration is Errors::NoData.
CORVALUX_EXPORT bool Ipc_Client_InitFromMemory(const Corvalux::Config::ClientConfig* config, Common::Error* error);

/// Always fails with Errors::FunctionNotSupported.
CORVALUX_EXPORT bool Ipc_Client_InitFromFile(const std::string* path, Common::Error* error);

/// Matches one initialisation; one too many is Errors::ClientNotInitialized. The last ends every connection. Access
/// points and jobs may outlive it, and then report Errors::IpcDown. A process may also exit without it.
CORVALUX_EXPORT bool Ipc_Client_Deinit(Common::Error* error);

CORVALUX_EXPORT bool Ipc_Client_IsInitialized();

/// Whether a name or an address (UTF-8; null is empty) stands for this machine. May block on a name lookup.
/// The answer is `*isLocal`; the result is always false. Needs no initialisation.
CORVALUX_EXPORT bool Ipc_Client_IsLocalAddress(const char* address, bool* isLocal);

/// Whether the error, or one of its causes, is of a kind that may pass if the operation is tried again.
/// The answer is `*isRetriable`; the result is always false. Needs no initialisation.
CORVALUX_EXPORT bool Ipc_Client_IsRetriableError(const Common::Error* error, bool* isRetriable);

// Each connect blocks until the client has logged in and the handshake is over, so a loop thread cannot make one.
// Only success changes `*accessPoint`, and destroying the access point disconnects. Every connect ends: the whole of
// it, from the pipe exchange or the dial to the last reply of the handshake, has one time limit, the connect timeout
// of the settings, or 20 s where there are none or it is 0, after which it fails with 0x02E50075. A keep-alive period
// gives up a server that stops answering pings, during the connect as after it, and makes a connection whose server
// does not read fail once more than 16 MiB wait to be sent to it. It does not protect against a server that answers
// pings and nothing else: a call to it waits until the job is cancelled, which ends it on the client at once.

/// Connects by single sign-on, as the calling thread's user, to the local process that listens on the pipe.
/// An all-zero session lets the library choose one.
CORVALUX_EXPORT bool Ipc_Client_ConnectProcess(const std::string* pipeName, const Common::Guid* session,
                                               const Core::Sessions::ClientSessionInfo* info,
                                               const std::shared_ptr<Corvalux::ConnectionObserver>* observer,
                                               std::unique_ptr<Binding::AccessPoint>* accessPoint,
                                               Common::Error* error);

/// The same for a component, whose "host-local" endpoint is used when the pipe name is empty.
/// A null component code means a peer of no known kind.
CORVALUX_EXPORT bool Ipc_Client_ConnectLocal(const std::uint32_t* componentCode, const std::string* pipeName,
                                             const Common::Guid* session,
                                             const std::shared_ptr<Corvalux::ConnectionObserver>* observer,
                                             std::unique_ptr<Binding::AccessPoint>* accessPoint, Common::Error* error);

/// Connects to a component on any host. The settings decide how: see ConnectSettings.
/// A login by JSON Web Token names its tenant in `info`.
CORVALUX_EXPORT bool Ipc_Client_ConnectTo(const std::uint32_t* componentCode, const Corvalux::ConnectSettings* settings,
                                          const Core::Sessions::ClientSessionInfo* info,
                                          std::unique_ptr<Binding::AccessPoint>* accessPoint,
                                          const std::shared_ptr<Corvalux::ConnectionObserver>* observer,
                                          Common::Error* error);

/// Ipc_Client_ConnectTo with this client's certificate for the component. Unless the settings have an entry for it,
/// it is looked for in the folder that the settings registry names; that needs a known ClientConfig::selfType, and is
/// Errors::SelfIdUnknown otherwise. If the folder has none, the connect goes ahead without one.
CORVALUX_EXPORT bool Ipc_Client_SecureConnectTo(const std::uint32_t* componentCode,
                                                const Corvalux::ConnectSettings* settings,
                                                std::unique_ptr<Binding::AccessPoint>* accessPoint,
                                                const std::shared_ptr<Corvalux::ConnectionObserver>* observer,
                                                Common::Error* error);

/// Ipc_Client_SecureConnectTo with settings that hold nothing but the host.
CORVALUX_EXPORT bool Ipc_Client_TrustedConnectTo(const std::uint32_t* componentCode, const std::string* host,
                                                 std::unique_ptr<Binding::AccessPoint>* accessPoint,
                                                 const std::shared_ptr<Corvalux::ConnectionObserver>* observer,
                                                 Common::Error* error);
}
