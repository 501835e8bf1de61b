// The input is a script for a hostile peer of the example's server. The first byte of each record says what to do:
//
//     m  send a message: a line with the route, then the body
//     k  the same, with a line each for the key and the value of a meta entry after the route
//     z  a message under the zero session identifier
//     v  a message under the identifier of an honest client's session
//     .  wait for the statuses that are owed
//     P  J  T  log in with the password, a JSON Web Token or a ticket
//     n  go on over a new connection with the same session identifier; the earlier ones stay open
//     r  send the bytes as they are, and end the connection
//
// Every request gets one status, nothing is served without a login, and the honest client notices none of it.
// A call that outlives its connection shows at the exit, where the server waits for it.

#include "host/server.h"

#include <pwd.h>
#include <sys/socket.h>

#include <cerrno>
#include <list>
#include <map>

#include <corvalux/core/security/identity.h>

#include "fuzz/target.h"
#include "host/client.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/routes.h"
#include "ipc/message/system_messages.h"
#include "ipc/sso/sso_pipe_client.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"

namespace Fuzz {
namespace {

using namespace Corvalux;
using Common::Guid;
using Imp::Message;

constexpr char kJwtKey[] = "key";
/// {"exp":4102444800,"tenant":"t"}, signed with that key.
constexpr char kJwt[] =
    "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjQxMDI0NDQ4MDAsInRlbmFudCI6InQifQ.gxvS4iCXoYlv8bZbrVvsctFu6IV7IpXCmG0AKjqSpE8";

constexpr std::size_t kMaxRecords = 64;
constexpr std::size_t kMaxConnections = 4;
constexpr std::size_t kMinRouteLength = 4;

std::string OwnAccount() {
    const passwd* const account = getpwuid(geteuid());
    return account != nullptr ? account->pw_name : "root";
}

/// The server and an honest client of it, which last from one input to the next.
struct World {
    SsoTicket NewTicket() const {
        SsoTicket ticket = SsoPipeClient::GetTicket(options.pipe, Security::GetProcessToken(Common::Here()));
        FUZZ_CHECK(!ticket.error);
        return ticket;
    }

    const Testing::TempDir temp;
    const Example::ServerOptions options{.pipe = temp / "pipe",
                                         .stateFolder = temp / "state",
                                         .user = OwnAccount(),
                                         .password = Guid::New().ToString(),
                                         .jwtKey = kJwtKey};
    const Example::Server server{options};
    const Socket::Address address = NewTicket().address;
    const Example::Client client;
    const std::unique_ptr<Binding::AccessPoint> honest = Example::Connect(options.pipe);
};

class HostileConnection {
public:
    explicit HostileConnection(const Socket::Address& server) : peer_(server) {}
    /// A reset leaves no port waiting, and the fuzzer would soon have used them all.
    ~HostileConnection() { peer_.Reset(); }

    void Send(const Message& message) {
        if (!Imp::IsPingMessage(message) && !Imp::IsPongMessage(message) && !Imp::IsAckMessage(message) &&
            !Imp::IsStatusMessage(message)) {
            // A call of the method that waits may take weeks.
            const bool isPrompt = message.BodyText().find("Milliseconds") == std::string::npos;
            unanswered_[message.Id()] = {isPrompt, message.Route().starts_with(Routes::kAuth)};
            promptOnes_ += isPrompt ? 1 : 0;
        }
        peer_.Send(message);
    }

    void WaitForStatuses() {
        while (promptOnes_ != 0) {
            const Message message = peer_.Receive();
            if (Imp::IsStatusMessage(message)) {
                OnStatus(message);
            } else if (!Imp::IsAckMessage(message) && !Imp::IsPongMessage(message)) {
                FUZZ_CHECK(loggedIn_ || message.Route() == Routes::kRpc10StubInfo);
            }
        }
    }

    /// Whatever the bytes are, the server has to close its end too.
    void EndWith(std::string_view bytes) {
        send(peer_.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(peer_.Fd(), SHUT_WR);
        for (char ignored[4096]; !peer_.WaitForEnd();) {
            recv(peer_.Fd(), ignored, sizeof ignored, 0);
        }
    }

private:
    struct Request {
        bool isPrompt;
        bool isLogin;
    };

    void OnStatus(const Message& status) {
        Guid id;
        Common::Error result;
        FUZZ_CHECK(!Imp::ParseStatusMessage(status, id, result));
        const auto request = unanswered_.extract(id);
        FUZZ_CHECK(!request.empty());
        promptOnes_ -= request.mapped().isPrompt ? 1 : 0;
        loggedIn_ = loggedIn_ || (request.mapped().isLogin && !result);
    }

    Testing::RawPeer peer_;
    std::map<Guid, Request> unanswered_;
    std::size_t promptOnes_ = 0;
    bool loggedIn_ = false;
};

class HostilePeer {
public:
    explicit HostilePeer(const World& world) : world_(world) {}

    void Do(char action, std::string_view rest) {
        switch (action) {
        case 'm':
        case 'k':
            return Send(session_, rest, action == 'k');
        case 'z':
            return Send(Guid(), rest, false);
        case 'v':
            return Send(world_.honest->GetSessionId(), rest, false);
        case '.':
            return Current().WaitForStatuses();
        case 'P':
            return LogIn(MakeCredMessage(session_, Common::Utf8ToUtf16(world_.options.user),
                                         Common::Utf8ToUtf16(world_.options.password)));
        case 'J':
            return LogIn(MakeJwtMessage(session_, kJwt));
        case 'T':
            return LogIn(MakeTicketMessage(session_, world_.NewTicket().ticket));
        case 'n':
            return Connect();
        case 'r':
            Current().EndWith(rest);
            return connections_.pop_back();
        }
    }

    void WaitForStatuses() {
        for (HostileConnection& connection : connections_) {
            connection.WaitForStatuses();
        }
    }

private:
    void Connect() {
        if (connections_.size() == kMaxConnections) {
            connections_.pop_front();
        }
        connections_.emplace_back(world_.address);
    }

    HostileConnection& Current() {
        if (connections_.empty()) {
            Connect();
        }
        return connections_.back();
    }

    void Send(const Guid& session, std::string_view text, bool withMeta) {
        std::string route(TakeUpTo(text, "\n"));
        route.resize(std::max(route.size(), kMinRouteLength));
        Message message(route, session);
        if (withMeta) {
            const std::string key(TakeUpTo(text, "\n"));
            message.AddMeta(key, std::string(TakeUpTo(text, "\n")));
        }
        message.AddBody(text);
        Current().Send(message);
    }

    void LogIn(const Message& login) {
        Current().Send(login);
        Current().WaitForStatuses();
    }

    const World& world_;
    const Guid session_ = Guid::New();
    std::list<HostileConnection> connections_;
};

void CheckServed(Binding::AccessPoint& client) {
    FUZZ_CHECK(Example::Echo(client, u"still there") == u"still there");
}

}  // namespace

void Run(std::string_view input) {
    // The host's deserializer reports a bad packet. An assertion in the library's own copy of the core is still a
    // fault.
    IgnoreAssertions();
    static const World world;

    std::vector<std::string_view> records = SplitRecords(input);
    records.resize(std::min(records.size(), kMaxRecords));
    {
        HostilePeer peer(world);
        for (const std::string_view record : records) {
            peer.Do(record[0], record.substr(1));
        }
        peer.WaitForStatuses();
    }
    CheckServed(*world.honest);

    // A newcomer costs more than most inputs do.
    constexpr unsigned kInputsForEachNewcomer = 16;
    if (static unsigned inputs = 0; ++inputs % kInputsForEachNewcomer == 0) {
        CheckServed(*Example::Connect(world.options.pipe));
    }
}

}  // namespace Fuzz
