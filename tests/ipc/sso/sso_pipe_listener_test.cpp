#include "ipc/sso/sso_pipe_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>
#include <corvalux/core/security/views.h>

#include "base/little_endian.h"
#include "core/network/address.h"
#include "core/network/create_socket.h"
#include "core/network/pipe_records.h"
#include "ipc/sso/sso_pipe_client.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

using Common::Bytes;
using Common::Here;
using Security::Token;

constexpr std::uint32_t kReceiveTokenFailed = 0x2E500B6;
constexpr std::uint32_t kRefused = 0x1234;
constexpr uid_t kStranger = 54321;

/// Sends `request` after the tag, and gives all that comes back before the listener hangs up.
Bytes RawExchange(const std::string& path, const Bytes& request) {
    const auto pipe = Network::ConnectToNamedPipe(path, 2);
    pipe->Write(request.data(), request.size());
    Bytes reply;
    for (std::uint8_t byte = 0; pipe->Read(&byte, 1) != 0;) {
        reply.push_back(byte);
    }
    return reply;
}

Bytes ExternalRequest(const Token& token) {
    const Security::ExternalView view = Security::GetExternalView(token);
    Bytes request = {2, Security::ExternalView::Type(token)};
    Common::Append(request, view.length);
    request.insert(request.end(), view.bytes, view.bytes + view.length);
    return request;
}

Token StrangerToken() {
    return Security::CreatePosixToken(Here(), {kStranger, kStranger + 1});
}

class Issuer : public SsoTicketIssuer {
public:
    enum class Mood { Issues, Refuses, Throws };

    Common::Error IssueTicket(const Token& token, SsoTicket& out) override {
        if (mood == Mood::Throws) {
            throw std::runtime_error("out of tickets");
        }
        out.ticket = ticket;
        out.address = address;
        tokens.Put(token);
        return mood == Mood::Refuses ? Common::Error(kRefused, "Not today.", Here()) : Common::Success;
    }

    const Common::Guid ticket = Common::Guid::New();
    const Socket::Address address = Socket::Address::LoopbackIPv4(9850);
    std::atomic<Mood> mood = Mood::Issues;
    Testing::Inbox<Token> tokens;
};

class SingleSignOn : public testing::Test {
protected:
    SingleSignOn() { listener.Begin(); }

    SsoTicket SignOn(const Token& token = Security::GetCurrentToken(Here())) const {
        return SsoPipeClient::GetTicket(path, token);
    }

    void OpenPipeToEveryone() const {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    }

    const Testing::TempDir dir;
    const std::string path = dir / "pipe";
    Issuer issuer;
    SsoPipeListener listener{path, issuer, false};
};

TEST_F(SingleSignOn, ClientGetsATicketForItsOwnUser) {
    const SsoTicket answer = SignOn();
    ASSERT_OK(answer.error);
    EXPECT_EQ(answer.ticket, issuer.ticket);
    EXPECT_EQ(answer.address, issuer.address);

    const Token token = issuer.tokens.Take();
    EXPECT_TRUE(Security::IsSameIdentity(token, Security::GetProcessToken(Here())));
    EXPECT_OK(Testing::Thrown([&] { Security::GetExternalView(token); }));
}

TEST_F(SingleSignOn, ImpersonatingClientSignsOnAsTheUserItActsFor) {
    SKIP_UNLESS_ROOT("to act as another user");
    OpenPipeToEveryone();
    const Security::ScopedContext scope(Here(), StrangerToken());

    ASSERT_OK(SignOn().error);
    EXPECT_TRUE(Security::IsSameIdentity(issuer.tokens.Take(), StrangerToken()));
}

TEST_F(SingleSignOn, OrdinaryClientCannotClaimAnotherUser) {
    OpenPipeToEveryone();
    const Security::ScopedContext ordinary(Here(),
                                           geteuid() == 0 ? StrangerToken() : Security::GetProcessToken(Here()));

    EXPECT_CODE(SignOn(Security::CreatePosixToken(Here(), {kStranger + 2, getegid()})).error, 0x3041F);
    listener.End();
    EXPECT_TRUE(issuer.tokens.IsEmpty());
}

TEST_F(SingleSignOn, OnlyTheAccountThatConnectedGetsATicket) {
    SKIP_UNLESS_ROOT("to connect as another user and then speak as root");
    OpenPipeToEveryone();
    const Token stranger = StrangerToken();
    const Security::PosixView strangerIds = Security::GetPosixView(stranger);
    const struct {
        const char* lastByteBy;
        bool asRoot;
    } cases[] = {{"the connecting process", false}, {"a root process that was given the socket", true}};
    for (const auto& [lastByteBy, asRoot] : cases) {
        std::unique_ptr<Network::Pipe> pipe;
        {
            // The kernel fixes the peer's account at connect(), and this thread is the stranger until then.
            const Security::ScopedContext connecting(Here(), stranger);
            pipe = Network::ConnectToNamedPipe(path, 2);
            const std::uint8_t kind = 1;
            ASSERT_TRUE(pipe->Write(&kind, sizeof kind));
            if (!asRoot) {
                Network::SendOverNamedPipe(*pipe, ucred{getpid(), strangerIds.uid, strangerIds.gid});
            }
        }
        if (asRoot) {
            Network::SendOverNamedPipe(*pipe, ucred{getpid(), 0, 0});
        }
        Bytes reply;
        for (std::uint8_t byte = 0; pipe->Read(&byte, 1) != 0;) {
            reply.push_back(byte);
        }
        if (asRoot) {
            EXPECT_EQ(reply, Bytes()) << lastByteBy;
        } else {
            EXPECT_EQ(reply.size(), 4 + 1 + 16 + 4 + 16U) << lastByteBy;
            EXPECT_TRUE(Security::IsSameIdentity(issuer.tokens.Take(), stranger)) << lastByteBy;
        }
    }
    listener.End();
    EXPECT_TRUE(issuer.tokens.IsEmpty());
}

/// Connects and sends the tag, and then nothing.
Common::UniqueFd StalledClient(const std::string& path) {
    Common::UniqueFd socket = Socket::CreateSocket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = Socket::Address::FromPath(path);
    const std::uint32_t tag = 2;
    EXPECT_EQ(connect(socket.Get(), address.Get(), address.Length()), 0);
    // The listener may have turned this client away already, which shows when the test looks whether it is closed.
    send(socket.Get(), &tag, sizeof tag, MSG_NOSIGNAL);
    return socket;
}

bool IsClosed(const Common::UniqueFd& socket) {
    pollfd entry = {socket.Get(), POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, 0) == 1 && recv(socket.Get(), &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(SingleSignOn, StalledClientsDelayNoOtherSignOn) {
    // Far beyond a sign-on, and shorter than even one stalled client would take if clients were served in turn.
    constexpr auto kHang = std::chrono::seconds(4);
    static_assert(kHang < Network::kPipeClientTimeLimit);
    const struct {
        const char* stalledBy;
        bool stranger;
        std::size_t count;
    } cases[] = {
        {"the same user", false, Network::kPipeClientsPerUser - 1},
        {"another user", true, 2 * Network::kPipeClientsPerUser},
    };
    OpenPipeToEveryone();
    for (const auto& [stalledBy, stranger, count] : cases) {
        if (stranger && geteuid() != 0) {
            continue;  // Acting as another user needs root.
        }
        std::vector<Common::UniqueFd> stalled;
        {
            std::optional<Security::ScopedContext> scope;
            if (stranger) {
                scope.emplace(Here(), StrangerToken());
            }
            for (std::size_t client = 0; client < count; ++client) {
                stalled.push_back(StalledClient(path));
            }
        }
        auto honest = std::async(std::launch::async, [&] { return SignOn(); });
        if (honest.wait_for(kHang) != std::future_status::ready) {
            ADD_FAILURE() << "an honest sign-on waits behind " << count << " clients stalled by " << stalledBy;
            stalled.clear();
        }
        EXPECT_OK(honest.get().error) << stalledBy;
        issuer.tokens.Take();
        for (std::size_t client = 0; client < stalled.size(); ++client) {
            // One user's clients beyond the bound are turned away at once.
            EXPECT_EQ(IsClosed(stalled[client]), client >= Network::kPipeClientsPerUser) << stalledBy << " " << client;
        }
    }
}

TEST_F(SingleSignOn, ExternalTokenTravelsWithItsSeal) {
    const Token original = StrangerToken();
    const Security::ExternalView view = Security::GetExternalView(original);

    ASSERT_OK(SignOn(Security::CreateExternalToken(Here(), original.Type(), view.bytes, view.length)).error);
    const Token received = issuer.tokens.Take();
    EXPECT_TRUE(received.Has(Security::TokenFlag::External));
    EXPECT_TRUE(Security::IsSameIdentity(received, original));
}

TEST_F(SingleSignOn, ReplyIsOutcomeThenTicketThenAddress) {
    Bytes expected = {1, 0, 0, 0, 0x01};
    Common::Append(expected, issuer.ticket);
    const Bytes address = {16, 0, 0, 0, AF_INET, 0, 0x26, 0x7A, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), address.begin(), address.end());

    EXPECT_EQ(RawExchange(path, ExternalRequest(StrangerToken())), expected);
}

TEST_F(SingleSignOn, FailureIsSentWithoutATicket) {
    issuer.mood = Issuer::Mood::Refuses;
    const std::pair<Bytes, std::uint32_t> cases[] = {{{0}, kReceiveTokenFailed},
                                                     {ExternalRequest(StrangerToken()), kRefused}};
    for (const auto& [request, code] : cases) {
        const Bytes reply = RawExchange(path, request);
        ASSERT_GT(reply.size(), 4U);
        EXPECT_EQ(Common::Load<std::uint32_t>(reply.data()), reply.size() - 4);
        EXPECT_CODE(Common::Error::Deserialize(Common::ByteView(reply).subspan(4)), code);
    }
    EXPECT_EQ(SignOn().error.Text(), u"Not today.");
}

TEST_F(SingleSignOn, HostileClientGetsNothingAndTheNextIsServed) {
    Bytes forged = ExternalRequest(StrangerToken());
    Common::Store(&forged[7], uid_t{0});
    const std::pair<const char*, Bytes> cases[] = {{"unknown kind", {9}},
                                                   {"forged token", forged},
                                                   {"empty token", {2, 2, 0, 0, 0, 0}},
                                                   {"absurd length", {2, 2, 0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const auto& [name, request] : cases) {
        EXPECT_EQ(RawExchange(path, request), Bytes()) << name;
    }
    EXPECT_TRUE(issuer.tokens.IsEmpty());
    EXPECT_OK(SignOn().error);
}

TEST_F(SingleSignOn, IssuerThatThrowsFailsOnlyThatClient) {
    issuer.mood = Issuer::Mood::Throws;
    EXPECT_CODE(SignOn().error, 0x30420);
    issuer.mood = Issuer::Mood::Issues;
    EXPECT_OK(SignOn().error);
}

TEST_F(SingleSignOn, ListenerCanKeepItsClientsTokensInTheProcess) {
    SsoPipeListener keeper(dir / "other", issuer, true);
    keeper.Begin();

    ASSERT_OK(SsoPipeClient::GetTicket(dir / "other", Security::GetProcessToken(Here())).error);
    EXPECT_CODE(Testing::Thrown([&] { Security::GetExternalView(issuer.tokens.Take()); }),
                Security::CoreErrors::kNotDelegable);
}

/// Tells the test what came of each client's token.
class TokenReader : public PipeListenerBase {
public:
    explicit TokenReader(const std::string& path) : PipeListenerBase(path, false) {}
    ~TokenReader() override { End(); }

    void ConnectionEstablished(std::unique_ptr<Network::Pipe>& pipe) override {
        outcomes.Put(Testing::Thrown([&] { ReceiveToken(*pipe); }));
    }

    Testing::Inbox<Common::Error> outcomes;
};

TEST(PipeListenerBase, MissingOrUnknownKindOfTokenIsNamed) {
    const Testing::TempDir dir;
    TokenReader reader(dir / "pipe");
    reader.Begin();

    Network::ConnectToNamedPipe(dir / "pipe", 2);
    EXPECT_CODE(reader.outcomes.Take(), kReceiveTokenFailed);
    RawExchange(dir / "pipe", {7});
    EXPECT_EQ(reader.outcomes.Take().Text(), u"The token type is unknown: 7.");
}

TEST(PipeListenerBase, FailureToListenKeepsItsCause) {
    TokenReader reader('/' + std::string(107, 'p'));
    const Common::Error error = Testing::Thrown([&] { reader.Begin(); });

    EXPECT_CODE(error, 0x2E500B5);
    EXPECT_EQ(error.Text(), u"Cannot start listening on pipe '/" + std::u16string(107, u'p') + u"'.");
    EXPECT_CODE(error.Cause(), 0x3043C);
}

}  // namespace
}  // namespace Corvalux
