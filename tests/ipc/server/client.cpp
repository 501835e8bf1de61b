/*
 * Sends requests through one raw peer and matches the statuses that come back by request
 * identifier. Post only sends, Await reads until the status of its request is known, and the
 * logins, the handshake and the remote calls are built on these two. While it waits, Await sorts
 * what arrives: statuses go to results_, acknowledgements are dropped and the rest goes to
 * `replies`.
 */
#include "ipc/server/client.h"

#include "ipc/message/rpc_messages.h"
#include "ipc/message/system_messages.h"
#include "ipc/message/user_info_message.h"
#include "support/errors.h"

namespace Testing {

using namespace Corvalux;

Client::Message Client::Post(const Message& request) {
    peer_.Send(request);
    return request;
}

Common::Error Client::Await(const Message& request) {
    // Statuses of other requests that arrive first are kept, so posted requests can be awaited in
    // any order, and a second Await of the same one returns without reading.
    while (!results_.contains(request.Id())) {
        const Message received = peer_.Receive();
        if (Imp::IsStatusMessage(received)) {
            Common::Guid id;
            Common::Error result;
            EXPECT_OK(Imp::ParseStatusMessage(received, id, result));
            EXPECT_TRUE(results_.emplace(id, result).second) << "A request was completed twice.";
        } else if (!Imp::IsAckMessage(received)) {
            replies.push_back(received);
        }
    }
    return results_.at(request.Id());
}

Common::Error Client::LogIn(const std::u16string& user, const std::u16string& password) {
    return Call(MakeCredMessage(session_, user, password));
}

Common::Error Client::LogInWithTicket(const Common::Guid& ticket) {
    return Call(MakeTicketMessage(session_, ticket));
}

Common::Error Client::LogInWithJwt(const std::string& token) {
    return Call(MakeJwtMessage(session_, token));
}

Common::Error Client::Handshake(PeerType type, const std::optional<Core::Sessions::ClientSessionInfo>& info) {
    return Call(Imp::MakeConnectMessage(session_, {.clientType = type}, info));
}

UserInfo Client::AskUserInfo() {
    UserInfo info;
    if (const Common::Error error = Call("/session/userinfo")) {
        ADD_FAILURE() << Describe(error);
        return info;
    }
    // Await reads no further than the status, so the reply must have come before it; at() throws
    // if there is none.
    EXPECT_OK(ParseUserInfoMessage(replies.at(replies.size() - 1), info.name, info.fullName, info.administrator,
                                   info.rights));
    replies.pop_back();
    return info;
}

Client::Message Client::PostMethod() {
    const auto arguments = Imp::BufferRef::Copy(Common::AsBytes("arguments"));
    return Post(MakeRpc10ReqMessage(session_, Common::Guid::New(), 1, 1, 1, arguments));
}

Common::Error Client::CallMethod() {
    Common::Error result = Await(PostMethod());
    // An Error tests true on failure, and then no reply is looked for.
    if (!result) {
        EXPECT_TRUE(replies.at(replies.size() - 1).IsRoutedTo("/rpc/10/rep/"));
        replies.pop_back();
    }
    return result;
}

void Client::HangUp() {
    peer_.Reset();
}

}  // namespace Testing
