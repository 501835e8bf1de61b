#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <corvalux/ipc/message/session_user_info.h>
#include <corvalux/ipc/rpc/access_point.h>

#include "ipc/message/session_rules.h"

namespace Corvalux {

/// The library's Binding::AccessPoint. The connect makes it and fills it from the handshake's replies, one thread at
/// a time; from then on it is only read, so it has no lock.
class AccessPoint final : public Binding::AccessPoint {
public:
    class Job;
    class Role;

    /// What is known before the handshake.
    struct Link {
        std::uint64_t tag = 0;
        /// The component code of the peer type that was asked for.
        std::uint32_t peerComponent = 0;
        Common::Guid sessionId;
        bool peerIsLocal = false;
        /// UTF-8.
        std::string host;
        std::shared_ptr<Imp::ProactiveMessenger> messenger;
        /// Disconnects; the destructor runs it first. It may be empty, and must not throw.
        std::function<void()> onDestroy;
    };

    explicit AccessPoint(Link link);
    ~AccessPoint() override;

    /// From "/sys/connected". `peerComponent` is the code of the peer type that the server names there.
    void SetHandshakeReply(Core::IpcHandshakeReply reply, std::uint32_t peerComponent);
    /// From each "/rpc/10/stubinfo".
    void AddInterface(const StubInfo& stub);
    /// From "/session/userinfo".
    void SetSessionUser(std::u16string userName, std::u16string fullName, bool isAdministrator, SessionRules rules);

    Common::Error CreateJob(std::unique_ptr<Binding::Request>& request,
                            std::unique_ptr<JobManagement::Job>& job) override;
    const SessionUser& GetSessionUser() const override { return user_; }
    std::uint32_t GetConnectionTag() const override { return static_cast<std::uint32_t>(link_.tag); }
    std::uint32_t GetPeerComponent() const override { return link_.peerComponent; }
    Binding::ConnectionInfo GetConnectionInfo() const override;
    Common::Error GetInterfaces(std::vector<StubInfo>& interfaces) const override;
    Common::Error GetInterfaceInfo(std::uint32_t componentId, std::uint32_t& version,
                                   std::uint32_t& minVersion) const override;
    std::unique_ptr<Binding::ServerRole> CreateRole() const override;
    Common::Guid GetSessionId() const override { return link_.sessionId; }
    std::shared_ptr<Imp::ProactiveMessenger> GetMessenger() const override { return link_.messenger; }
    void GetHandshakeReply(Core::IpcHandshakeReply& reply) const override { reply = handshakeReply_; }

private:
    Link link_;
    Core::IpcHandshakeReply handshakeReply_;
    SessionUser user_;
    /// Shared with the roles made from it, which may outlive this.
    std::shared_ptr<const SessionRules> rules_ = std::make_shared<SessionRules>();
    std::vector<StubInfo> interfaces_;
};

}  // namespace Corvalux
