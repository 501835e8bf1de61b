#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/message/stub_info.h>
#include <corvalux/ipc/rpc/job.h>
#include <corvalux/ipc/rpc/proactive_messenger.h>
#include <corvalux/ipc/rpc/request.h>
#include <corvalux/ipc/rpc/server_role.h>

namespace Corvalux {

/// The user as whom the server knows the session.
struct SessionUser {
    std::u16string userName;
    std::u16string fullName;
    /// True, with the other fields empty, when the server has not said.
    bool notReceived = true;
    bool isAdministrator = false;
};

}  // namespace Corvalux

namespace Binding {

/// The code with which AccessPoint::GetInterfaceInfo says that the server has no such component.
inline constexpr std::uint32_t kUnknownInterfaceCode = 0x00AD0013;

struct ConnectionInfo {
    /// Whether the server is on this machine.
    bool isLocal = false;
    /// Always empty.
    std::u16string name;
    /// The host as it was given to the connect.
    std::u16string host;
    /// Always 0.
    std::uint32_t port = 0;
};

/// A client's logged-in connection to a server, as the Ipc_Client_Connect functions hand it out. A call takes a
/// Request, which says what to call, and a Job, which runs it:
///
///     auto text = std::make_shared<std::u16string>(u"Hello");
///     std::unique_ptr<Binding::Request> request = std::make_unique<EchoRequest>(text);
///     std::unique_ptr<JobManagement::Job> job;
///     accessPoint->CreateJob(request, job);
///     if (Common::Error error = job->Run(nullptr)) ...
///
/// It never changes, so any number of threads may use it at once. What it tells of the server is what the server said
/// during the connect.
class AccessPoint : Common::NonCopyable {
public:
    /// Disconnects. Calls that are under way end with an error, and so does every later run of a job.
    virtual ~AccessPoint() = default;

    /// Takes the request out of its holder and puts a job for it into `job`; nothing is sent yet. The request gets the
    /// property "ClientSessionID". Fails only without a request.
    virtual Common::Error CreateJob(std::unique_ptr<Request>& request, std::unique_ptr<JobManagement::Job>& job) = 0;

    virtual const Corvalux::SessionUser& GetSessionUser() const = 0;
    /// Tells this connection from the others of the process.
    virtual std::uint32_t GetConnectionTag() const = 0;
    /// The component code of the server's peer type; 0 for a type that has none.
    virtual std::uint32_t GetPeerComponent() const = 0;
    virtual ConnectionInfo GetConnectionInfo() const = 0;

    /// The server's components, in no particular order. Always succeeds.
    virtual Common::Error GetInterfaces(std::vector<Corvalux::StubInfo>& interfaces) const = 0;
    /// The versions of one component. Fails with kUnknownInterfaceCode, and then leaves both alone.
    virtual Common::Error GetInterfaceInfo(std::uint32_t componentId, std::uint32_t& version,
                                           std::uint32_t& minVersion) const = 0;

    /// What the session's user may do. The role may outlive the access point.
    virtual std::unique_ptr<ServerRole> CreateRole() const = 0;

    virtual Common::Guid GetSessionId() const = 0;
    /// For messages on the host's own routes. Each must carry GetSessionId.
    virtual std::shared_ptr<Corvalux::Imp::ProactiveMessenger> GetMessenger() const = 0;
    virtual void GetHandshakeReply(Core::IpcHandshakeReply& reply) const = 0;
};

}  // namespace Binding
