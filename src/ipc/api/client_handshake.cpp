#include "ipc/api/client_handshake.h"

#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/auth_messages.h"
#include "ipc/message/routes.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/message/user_info_message.h"

namespace Corvalux {
namespace {

/// A ticket, which only the dial can bring, replaces it.
Imp::Message MakeLoginMessage(const Logon& logon) {
    if (!logon.token.empty()) {
        return MakeJwtMessage(logon.session, logon.token);
    }
    return MakeCredMessage(logon.session, logon.user, logon.password);
}

void ReadUserInfo(const Imp::Message& message, AccessPoint& accessPoint) {
    std::u16string userName;
    std::u16string fullName;
    std::uint8_t administrator = 0;
    SessionRules rules;
    if (ParseUserInfoMessage(message, userName, fullName, administrator, rules) == Common::Success) {
        accessPoint.SetSessionUser(std::move(userName), std::move(fullName), administrator, std::move(rules));
    }
}

}  // namespace

ClientHandshake::ClientHandshake(const Logon& logon, PeerType selfType,
                                 const std::optional<Core::Sessions::ClientSessionInfo>& info,
                                 const ConnectDeadline& deadline)
    : session_(logon.session),
      deadline_(deadline),
      steps_{{
          {MakeLoginMessage(logon), true},
          {Imp::MakeConnectMessage(logon.session, {.clientType = selfType}, info), true},
          {Imp::Message(std::string(Routes::kRpc10Stubs), logon.session), false},
          {Imp::Message(std::string(Routes::kUserInfo), logon.session), true},
      }} {}

bool ClientHandshake::Advance(Phase next) {
    if (next <= phase_) {
        return false;
    }
    phase_ = next;
    return true;
}

void ClientHandshake::Begin(Link link, const Common::Guid& ticket, const Common::Error& dialed) {
    {
        const Common::MutexLock lock(mutex_);
        link_ = link;
        if (dialed) {
            Advance(Phase::Over);
            result_ = dialed;
        } else {
            Advance(Phase::Shaking);
        }
    }
    if (dialed) {
        over_.Set();
        return;
    }
    if (deadline_.HasPassed()) {
        Finish(Errors::EventProcessingTimeout(Common::Here("ClientConnect")));
        return;
    }
    messenger_ = std::move(link.messenger);
    if (!ticket.IsNull()) {
        steps_[0].message = MakeTicketMessage(session_, ticket);
    }
    Expect(Routes::kConnected, &ClientHandshake::OnConnected);
    Expect(Routes::kRpc10StubInfo, &ClientHandshake::OnStubInfo);
    Expect(Routes::kUserInfo, &ClientHandshake::OnUserInfo);
    Send(0);
}

Common::Error ClientHandshake::Wait(Link& link) {
    // A dial's attempts end by the deadline too, and what they leave must be known before the connect returns.
    while (!over_.Wait(deadline_.RemainingMs()) && !GiveUp()) {
    }
    const Common::MutexLock lock(mutex_);
    link = link_;
    return result_;
}

bool ClientHandshake::GiveUp() {
    {
        const Common::MutexLock lock(mutex_);
        if (phase_ == Phase::Dialing) {
            return false;
        }
    }
    Finish(Errors::EventProcessingTimeout(Common::Here("ClientConnect")));
    return true;
}

void ClientHandshake::Fill(AccessPoint& accessPoint) {
    std::optional<Core::IpcHandshakeReply> reply;
    std::vector<StubInfo> stubs;
    Imp::Message userInfo;
    PeerType serverType = 0;
    {
        const Common::MutexLock lock(mutex_);
        reply.swap(reply_);
        stubs.swap(stubs_);
        userInfo = std::move(userInfo_);
        serverType = serverType_;
    }
    if (reply) {
        accessPoint.SetHandshakeReply(std::move(*reply), PeerTypeToComponentCode(serverType));
    }
    for (const StubInfo& stub : stubs) {
        accessPoint.AddInterface(stub);
    }
    if (userInfo) {
        ReadUserInfo(userInfo, accessPoint);
    }
}

void ClientHandshake::Finish(const Common::Error& result) {
    {
        const Common::MutexLock lock(mutex_);
        if (!Advance(Phase::Over)) {
            return;
        }
        result_ = result;
    }
    over_.Set();
}

void ClientHandshake::Expect(std::string_view route, ReplyReader read) {
    // This fails only on a connection that has ended, which the first send then reports.
    messenger_->setRoute(
        std::string(route),
        [self = shared_from_this(), read](const Imp::Message& message, const Imp::SendFn&, const Imp::DoneFn& done) {
            Common::Error result;
            {
                const Common::MutexLock lock(self->mutex_);
                if (self->phase_ == Phase::Shaking) {
                    result = (self.get()->*read)(message);
                }
            }
            done(result);
        });
}

void ClientHandshake::Send(std::size_t index) {
    messenger_->send(steps_[index].message,
                     [self = shared_from_this(), index](const Common::Error& error) { self->OnSent(index, error); });
}

void ClientHandshake::OnSent(std::size_t index, const Common::Error& error) {
    if (error && !steps_[index].stopOnError) {
        const Common::MutexLock lock(mutex_);
        passedOver_ = error;
    } else if (error) {
        const bool connectionGone = error.Code() == Errors::ConnectionTagNotFound.code;
        Common::Error passedOver;
        {
            const Common::MutexLock lock(mutex_);
            passedOver = passedOver_;
        }
        Finish(connectionGone && passedOver ? passedOver : error);
        return;
    }
    if (index + 1 == steps_.size()) {
        Finish(Common::Success);
    } else {
        Send(index + 1);
    }
}

// A handler that fails makes every later send on the connection fail, and so ends the handshake with its error.
Common::Error ClientHandshake::OnConnected(const Imp::Message& message) {
    Imp::ConnectedBlock block;
    Core::IpcHandshakeReply reply;
    if (Common::Error error = Imp::ParseConnectedMessage(message, block, reply)) {
        return error;
    }
    reply_ = std::move(reply);
    serverType_ = block.serverType;
    return Common::Success;
}

// A client can do without these two replies, so one that does not parse is passed over.

Common::Error ClientHandshake::OnStubInfo(const Imp::Message& message) {
    if (stubs_.size() == kMaxStubs) {
        Advance(Phase::Over);
        result_ = Errors::TooManyStubs(Common::Here("ClientConnect"), kMaxStubs);
        over_.Set();
        return Common::Success;
    }
    if (StubInfo stub; ParseStubInfoMessage(message, stub) == Common::Success) {
        stubs_.push_back(stub);
    }
    return Common::Success;
}

Common::Error ClientHandshake::OnUserInfo(const Imp::Message& message) {
    userInfo_ = message;
    return Common::Success;
}

}  // namespace Corvalux
