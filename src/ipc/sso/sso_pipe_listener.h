#pragma once

#include <memory>
#include <string>

#include "ipc/sso/pipe_listener_base.h"
#include "ipc/sso/sso_ticket.h"

namespace Corvalux {

/// Answers each client of the local pipe with a ticket for its token.
class SsoPipeListener final : public PipeListenerBase {
public:
    /// `issuer` is borrowed, and is not called once End or the destructor has returned.
    /// `localTokens` is the native-token flag: see PipeListenerBase.
    SsoPipeListener(std::string pipeName, SsoTicketIssuer& issuer, bool localTokens);
    ~SsoPipeListener() override;

    void ConnectionEstablished(std::unique_ptr<Network::Pipe>& pipe) override;

private:
    static void SendReply(Network::Pipe& pipe, const Common::Error& outcome, const SsoTicket& ticket);

    SsoTicketIssuer& issuer_;
};

}  // namespace Corvalux
