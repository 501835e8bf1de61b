#include "ipc/api/client_handshake.h"

#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/scope_exit.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/routes.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/message/user_info_message.h"

namespace Corvalux {
namespace {

Imp::Message MakeLoginMessage(const Logon& logon, const Common::Guid& ticket) {
    if (!ticket.IsNull()) {
        return MakeTicketMessage(logon.session, ticket);
    }
    if (!logon.token.empty()) {
        return MakeJwtMessage(logon.session, logon.token);
    }
    return MakeCredMessage(logon.session, logon.user, logon.password);
}

}  // namespace

ClientHandshake::ClientHandshake(std::shared_ptr<Imp::ProactiveMessenger> messenger, const Logon& logon,
                                 const Common::Guid& ticket, PeerType selfType,
                                 const std::optional<Core::Sessions::ClientSessionInfo>& info)
    : messenger_(std::move(messenger)),
      steps_{{
          {MakeLoginMessage(logon, ticket), true},
          {Imp::MakeConnectMessage(logon.session, {.clientType = selfType}, info), true},
          {Imp::Message(std::string(Routes::kRpc10Stubs), logon.session), false},
          {Imp::Message(std::string(Routes::kUserInfo), logon.session), true},
      }} {}

Common::Error ClientHandshake::Run(AccessPoint& accessPoint, const ConnectDeadline& deadline) {
    const auto lend = [this](AccessPoint* target) {
        const Common::MutexLock lock(mutex_);
        accessPoint_ = target;
    };
    lend(&accessPoint);
    const Common::ScopeExit takeBack([&lend] { lend(nullptr); });

    Expect(Routes::kConnected, &ClientHandshake::OnConnected);
    Expect(Routes::kRpc10StubInfo, &ClientHandshake::OnStubInfo);
    Expect(Routes::kUserInfo, &ClientHandshake::OnUserInfo);
    Send(0);
    if (!over_.Wait(deadline.RemainingMs())) {
        Finish(Errors::EventProcessingTimeout(Common::Here("ClientConnect")));
    }
    Common::Error result;
    Imp::Message userInfo;
    {
        const Common::MutexLock lock(mutex_);
        result = result_;
        userInfo = std::move(userInfo_);
    }
    if (!result && userInfo) {
        ReadUserInfo(userInfo, accessPoint);
    }
    return result;
}

void ClientHandshake::Finish(const Common::Error& result) {
    {
        const Common::MutexLock lock(mutex_);
        if (phase_ == Phase::Over) {
            return;
        }
        phase_ = Phase::Over;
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
                if (self->accessPoint_ != nullptr) {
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
    accessPoint_->SetHandshakeReply(std::move(reply), PeerTypeToComponentCode(block.serverType));
    return Common::Success;
}

// A client can do without these two replies, so one that does not parse is passed over.

Common::Error ClientHandshake::OnStubInfo(const Imp::Message& message) {
    if (phase_ == Phase::Over) {
        return Common::Success;
    }
    if (stubs_ == kMaxStubs) {
        phase_ = Phase::Over;
        result_ = Errors::TooManyStubs(Common::Here("ClientConnect"), kMaxStubs);
        over_.Set();
        return Common::Success;
    }
    if (StubInfo stub; ParseStubInfoMessage(message, stub) == Common::Success) {
        ++stubs_;
        accessPoint_->AddInterface(stub);
    }
    return Common::Success;
}

// It may be as large as a message can be, so the loop thread only keeps it, and the connecting thread reads it.
Common::Error ClientHandshake::OnUserInfo(const Imp::Message& message) {
    if (phase_ == Phase::Running) {
        userInfo_ = message;
    }
    return Common::Success;
}

void ClientHandshake::ReadUserInfo(const Imp::Message& message, AccessPoint& accessPoint) {
    std::u16string userName;
    std::u16string fullName;
    std::uint8_t administrator = 0;
    SessionRules rules;
    if (ParseUserInfoMessage(message, userName, fullName, administrator, rules) == Common::Success) {
        accessPoint.SetSessionUser(std::move(userName), std::move(fullName), administrator, std::move(rules));
    }
}

}  // namespace Corvalux
