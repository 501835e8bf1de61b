/*
 * Follows a connect from the endpoint table and the logon to an open link: which address, port and
 * protocol are chosen, how a ticket is fetched over a local pipe, and how TLS peers are checked
 * against pinned certificates. Decoy endpoints that refuse connections show which route was taken,
 * because a wrong choice fails. The fixtures build on one another, from plain TCP through the pipe
 * to a TLS server on the same loop. The last tests deal with the TLS context cache and with the
 * moment at which it lets go of a certificate store.
 */
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include <corvalux/base/text.h>
#include <corvalux/core/security/views.h>

#include "client_fixture.h"
#include "core/network/named_pipe.h"
#include "ipc/client/dialer.h"
#include "ipc/sso/sso_pipe_listener.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/receive_loop.h"
#include "ipc/transport/socket_error.h"
#include "support/certificates.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

/// A loopback address that refuses connections, and that nobody else can take.
class DeadEnd {
public:
    // Binds without listening, so the system refuses each connect while the port stays taken. Port
    // 0 lets the system choose a free one, which getsockname then reads back.
    DeadEnd() {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        const Socket::Address any = Socket::Address::LoopbackIPv4(0);
        EXPECT_EQ(bind(socket_.Get(), any.Get(), any.Length()), 0);
        EXPECT_EQ(getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        address = Socket::Address(&bound, length);
    }

    Socket::Address address;

private:
    // Held as long as the object lives, since closing it would give the port back. Member
    // initialisers run before the constructor's body, so the socket is open by the time bind is
    // called.
    Common::UniqueFd socket_{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

/// It is ours to bind, and yet does not count as this machine.
const std::string kFarHost = "127.0.0.2";

class ConnectTest : public ClientTest {
protected:
    /// Checks that the connection leads to this listener, in plain TCP.
    void ExpectConnectedTo(Testing::RawListener& listener) {
        // The raw listener reads the message as plain bytes, so a matching id rules out both
        // another peer and a TLS handshake.
        const Imp::Message request = Request();
        EXPECT_EQ(listener.Accept().Receive().Id(), request.Id());
    }

    // Goes past the manager and name resolution, so that a test can hand in the exact addresses to
    // try and look at the resulting link.
    Common::Error Dial(const Endpoints& endpoints, const Socket::AddressList& addresses, PeerLink& link) {
        return Dialer({.endpoints = endpoints, .peerType = kPeer, .logon = logon_}).Dial(addresses, link);
    }

    DeadEnd deadEnd_;
    // Read from deadEnd_, which must therefore be declared before it.
    const std::uint16_t deadPort_ = deadEnd_.address.GetPort();
};

// The TLS endpoint leads to a dead port and the pipe does not exist, so success means that the
// plain port was used.
TEST_F(ConnectTest, LoopbackPeerWithCredentialsIsReachedWithoutTls) {
    Configure({{"imp-tls", kPeer, deadPort_}, {"imp", kPeer, listener_.Port()}, {"host-local", kPeer, 0, "/no/pipe"}});
    logon_.host = "localhost";
    ASSERT_OK(Connect());
    EXPECT_TRUE(connection_->IsPeerLocal());
    EXPECT_TRUE(connection_->Ticket().IsNull());
    ExpectConnectedTo(listener_);
}

// The configured port is dead, so the connection can only have come from the port in the logon,
// which takes precedence.
TEST_F(ConnectTest, FarPeerWithoutTlsEndpointIsReachedOnTheLogonsPort) {
    Testing::RawListener far(Socket::Address::FromNumeric(kFarHost));
    Configure({{"imp", kPeer, deadPort_}});
    logon_ = MakeLogon(0, {.host = kFarHost, .port = far.Port()});
    ASSERT_OK(Connect());
    EXPECT_FALSE(connection_->IsPeerLocal());
    ExpectConnectedTo(far);
}

// Each attempt uses up a tag, even one that fails before any socket is opened. Four failures take
// tags 1 to 4, so the successful connect gets 5, and tag 2 belongs to no connection.
TEST_F(ConnectTest, FailureLeavesNothingButTheUsedTag) {
    Configure({});
    EXPECT_EQ(Connect().Text(), u"Port is missing in address '127.0.0.1' (original: '127.0.0.1').");
    logon_.port = deadPort_;
    EXPECT_TRUE(Connect());
    // Without a user the logon has no credentials left, so the connect needs a pipe for its
    // ticket, and none is configured.
    logon_.user.clear();
    EXPECT_CODE(Connect(), Errors::NoSsoPipe.code);
    // The resolver refuses a label this long without asking anybody.
    logon_.host = std::string(300, 'x');
    EXPECT_CODE(Connect(), Errors::ResolveAddressFailed.code);

    logon_ = MakeLogon(0, {.host = "127.0.0.1", .token = "token", .port = listener_.Port()});
    ASSERT_OK(Connect());
    EXPECT_EQ(tag_, 5U);
    EXPECT_EQ(manager_->SetActive(2, {}).Text(), u"Connection with tag 2 not found.");
}

TEST_F(ConnectTest, FirstAddressToAnswerWinsAndTheOthersAreClosed) {
    Testing::RawListener second;
    PeerLink link;
    ASSERT_OK(Dial({}, {deadEnd_.address, listener_.Address(), second.Address()}, link));
    // Either live listener may answer first, so the test reads the winner from the link instead of
    // expecting a fixed one.
    const bool firstWon = link.socket.address == listener_.Address();
    Testing::RawPeer winner = (firstWon ? listener_ : second).Accept();
    // The loser's connection may already have been accepted by the system; it must then be seen to
    // end, not stay open unused.
    EXPECT_TRUE((firstWon ? second : listener_).Accept().WaitForEnd());

    link.socket.io->Send(link.socket.node, NewMessage("/winner").Serialize(), {});
    EXPECT_EQ(winner.Receive().Route(), "/winner");
}

// The two dials use the same addresses and differ only in the endpoint table. With a TLS endpoint
// the dial must fail against the plain listener, which shows that the loopback address in the list
// did not switch TLS off for the far one.
TEST_F(ConnectTest, LoopbackAddressBesideAFarOneDoesNotSpareThatOneTls) {
    const Testing::RawListener far(Socket::Address::FromNumeric(kFarHost));
    PeerLink link;
    EXPECT_TRUE(Dial({{kPeer, {"imp-tls", kPeer, 1}}}, {far.Address(), deadEnd_.address}, link));
    EXPECT_OK(Dial({}, {far.Address(), deadEnd_.address}, link));
}

TEST_F(ConnectTest, PeerThatHangsUpAtOnceIsNeverWaitedFor) {
    constexpr int kRounds = 100;
    Configure({{"imp", kPeer, listener_.Port()}});
    const std::jthread peer([this] {
        for (int round = 0; round < kRounds; ++round) {
            listener_.Accept().Reset();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        // The reset may arrive during the connect or after it, so both outcomes are accepted. If
        // the connect succeeded, the request that follows must still complete, and with an error.
        if (!Connect()) {
            Request();
            EXPECT_TRUE(results_.Take());
        }
    }
}

TEST_F(ConnectTest, IsRefusedWhereItCouldNeverEnd) {
    Testing::RawPeer peer = Open();
    // The completion runs when the peer's close ends the request. A connect made from there would
    // wait for the loop that is busy running it, so it is answered at once with EDEADLK.
    manager_->SndMessage(tag_, NewMessage("/request"),
                         [this](const Common::Error&) { results_.Put(manager_->Connect(kPeer, logon_).second); });
    peer.Close();
    EXPECT_EQ(results_.Take().Text(), Common::Error().WithErrno(EDEADLK).Text());

    // The fixture tears the loops down once more afterwards and expects that to succeed too.
    ASSERT_OK(api_.TearDown());
    EXPECT_CODE(Connect(), Errors::LibeventShutDown.code);
}

// Plays the issuing side of the pipe itself: the listener calls IssueTicket, which hands out a
// fixed ticket and the address of the raw listener.
class SignOnTest : public ConnectTest, SsoTicketIssuer {
protected:
    SignOnTest() { pipe_.Begin(); }

    Common::Error IssueTicket(const Security::Token& token, SsoTicket& ticket) override {
        // Client and issuer are the same process here, so the token must carry this process's own
        // user.
        EXPECT_EQ(Security::GetPosixView(token).uid, geteuid());
        ticket.ticket = ticket_;
        ticket.address = listener_.Address();
        // The ticket and address are filled in even for a refusal, so the client has to go by the
        // error and not by the contents.
        return refuse_ ? Errors::AccessDenied(Common::Here()) : Common::Success;
    }

    const Common::Guid ticket_ = Common::Guid::New();
    std::atomic<bool> refuse_{false};
    const Testing::TempDir folder_;
    // Declared last and so destroyed first, while the folder and the members that IssueTicket
    // reads still exist.
    SsoPipeListener pipe_{folder_ / "pipe", *this, false};
};

// Both configured ports are dead, so only the address handed over with the ticket can lead to the
// listener.
TEST_F(SignOnTest, LocalPeerWithoutCredentialsGivesATicketAndTheAddress) {
    Configure({{"host-local", kPeer, 0, folder_ / "pipe"}, {"imp", kPeer, deadPort_}});
    logon_ = MakeLogon(0, {.port = deadPort_});
    ASSERT_OK(Connect());
    EXPECT_EQ(connection_->Ticket(), ticket_);
    ExpectConnectedTo(listener_);
}

TEST_F(SignOnTest, SilentPipeRunsIntoTheLogonsTimeLimit) {
    // The system completes the connection, and nobody ever reads from it.
    const Common::UniqueFd silent = Network::ListenOnNamedPipe(folder_ / "silent");
    Configure({{"host-local", kPeer, 0, folder_ / "silent"}});
    logon_ = MakeLogon(0, {});
    // Opening the pipe succeeds, so the limit has to cover the wait for an answer as well.
    logon_.connectTimeoutMs = 50;
    EXPECT_CODE(Connect(), Errors::EventProcessingTimeout.code);
}

// The configured pipe is missing and could not give AccessDenied, so that code shows that the
// logon's own pipe was asked and that its refusal ended the attempt.
TEST_F(SignOnTest, LogonsPipeComesFirstAndItsRefusalIsTheResult) {
    Configure({{"host-local", kPeer, 0, folder_ / "missing"}});
    logon_ = MakeLogon(0, {});
    logon_.pipeName = folder_ / "pipe";
    refuse_ = true;
    EXPECT_CODE(Connect(), Errors::AccessDenied.code);
}

/// Used by one handshake at a time.
struct Pins : CertStore {
    std::shared_ptr<Network::CertificateObject> FindCertificate(const std::u16string&) override { return nullptr; }
    void AddCertificate(const std::u16string&, Network::CertificateObject*) override {}
    // An unknown peer yields an empty hash, and operator[] leaves an empty entry for it in the
    // map.
    void FindKnownHash(const Network::CheckCertificateInfo& info, Common::Bytes& hash) override {
        hash = known[info.peerName];
    }
    void AddKnownHash(const Network::CheckCertificateInfo& info, const Common::Bytes& hash) override {
        known[info.peerName] = hash;
    }

    std::map<std::u16string, Common::Bytes> known;
};

class TlsConnectTest : public ConnectTest {
protected:
    /// Listens on kFarHost, and reports every request as done. Returns the port.
    std::uint16_t Serve(PeerType mode, std::shared_ptr<Network::CertificateObject> certificate) {
        Network::SSLServerConfig config{.certificate = std::move(certificate)};
        // The mode has to be in the configuration before the context is created from it.
        SetSslModeForPeerType(mode, config);
        const SslContext ssl = SslContext::CreateServer(config);
        EXPECT_OK(ssl.Activate());

        const ListenCallback callbacks{
            [] { return std::pair(std::uint64_t{0}, SocketEventFn()); },
            [](std::uint64_t, Libevent::IoBase* io, NodeId node) {
                // Reporting success for each message is what completes the client's Request with
                // an OK status.
                Detail::Recv({.node = node, .io = io}, Detail::RecvMode::Server,
                             [](const Imp::Message&, const Detail::ReplyFn&, const Imp::DoneFn& done) { done({}); });
            }};
        // The system picks the port and the callback reports it; waiting on the inbox turns that
        // into a plain return value.
        api_.Listen(Socket::Address::FromNumeric(kFarHost), ssl, callbacks,
                    [this](const Socket::Address& bound, const Common::Error&) { ports_.Put(bound.GetPort()); });
        return ports_.Take();
    }

    Testing::Inbox<std::uint16_t> ports_;
};

TEST_F(TlsConnectTest, FarPeerIsPinnedOnFirstUse) {
    const auto certificate = Testing::SelfSignedCertificate();
    Configure({{"imp", kPeer, deadPort_}, {"imp-tls", kPeer, Serve(1, certificate)}});
    logon_.host = kFarHost;
    EXPECT_CODE(Connect(), Libevent::kTlsVerifyErrorCode) << "without a store nobody is trusted";

    const auto pins = std::make_shared<Pins>();
    // Configure makes a new manager, so the store has to be set after it.
    manager_->SetCertStore(pins);
    ASSERT_OK(Connect());
    Request();
    EXPECT_OK(results_.Take());
    EXPECT_EQ(pins->known[u"127.0.0.2"], certificate->GetHash());

    // Flipping one bit of the stored hash makes the unchanged certificate look like a different
    // one. The connect then fails with a TLS error whose cause names the contradicted pin.
    pins->known[u"127.0.0.2"].back() ^= 1;
    const Common::Error contradicted = Connect();
    EXPECT_CODE(contradicted, 0x2E50065);
    EXPECT_CODE(contradicted.Cause(), Errors::PinnedCertificateDiffers.code);
    EXPECT_EQ(Common::Utf16ToUtf8(contradicted.Cause().Text()),
              "The certificate of the server differs from the one pinned for 127.0.0.2.");
}

// The server has no certificate and the client has no store, yet the connect succeeds because both
// sides use mode 3 from the endpoint.
TEST_F(TlsConnectTest, EndpointChoosesTheMode) {
    Configure({{.protocol = "imp-tls", .peerType = kPeer, .port = Serve(3, nullptr), .tlsPeerType = 3}});
    logon_.host = kFarHost;
    ASSERT_OK(Connect());
    Request();
    EXPECT_OK(results_.Take());
}

// The system accepts the TCP connection but nobody answers the handshake, so the time limit must
// cover that step too.
TEST_F(TlsConnectTest, SilentPeerRunsIntoTheLogonsTimeLimit) {
    const Testing::RawListener silent(Socket::Address::FromNumeric(kFarHost));
    Configure({{"imp-tls", kPeer, silent.Port()}});
    logon_.host = kFarHost;
    logon_.connectTimeoutMs = 20;
    EXPECT_CODE(Connect(), Errors::EventProcessingTimeout.code);
}

TEST_F(TlsConnectTest, KeepAliveGivesUpASilentPeerFromTheDialOn) {
    const Testing::RawListener silent(Socket::Address::FromNumeric(kFarHost));
    Configure({{"imp-tls", kPeer, silent.Port()}});
    logon_.host = kFarHost;
    // Five periods of 20 ms make about 100 ms, while the connect limit keeps its default. Ending
    // in less than half that default shows that keep-alive was what gave up.
    logon_.keepAlivePeriodMs = 20;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_CODE(Connect(), Errors::EventProcessingTimeout.code);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              ConnectDeadline::kDefaultTimeoutMs * std::chrono::milliseconds(1) / 2)
        << "five periods of silence, not the default time limit of a connect";
}

TEST(TlsContextCache, OnlyTheSameSettingsShareAContext) {
    TlsContextCache cache;
    // Keeps the contexts alive so that a freed address cannot be reused, which would make two
    // different contexts compare equal.
    std::vector<SslContext> kept;
    const auto openSslContextFor = [&](const ClientTlsSettings& settings) {
        kept.emplace_back();
        EXPECT_OK(cache.Get(settings, kept.back()));
        SSL* state = nullptr;
        EXPECT_OK(kept.back().GetState(state));
        // The returned pointer carries no reference of its own; after SSL_free the entry in kept
        // still holds the context.
        SSL_CTX* const shared = SSL_get_SSL_CTX(state);
        SSL_free(state);
        return shared;
    };
    cache.SetPins(std::make_shared<Pins>());
    const ClientTlsSettings usual{.peerName = kFarHost, .tlsPeerType = 1};
    SSL_CTX* const first = openSslContextFor(usual);
    EXPECT_EQ(openSslContextFor(usual), first);

    // Each copy differs from the usual settings in exactly one member, so each member is shown to
    // count on its own.
    ClientTlsSettings others[3] = {usual, usual, usual};
    others[0].peerName = "127.0.0.3";
    others[1].certificate = Testing::SelfSignedCertificate();
    others[2].tlsPeerType = 2;
    for (const ClientTlsSettings& changed : others) {
        EXPECT_NE(openSslContextFor(changed), first);
    }
    // Asking again just before the store changes makes these the latest settings, so only the new
    // store can explain a different context.
    SSL_CTX* const last = openSslContextFor(others[2]);
    cache.SetPins(std::make_shared<Pins>());
    EXPECT_NE(openSslContextFor(others[2]), last);
}

/// Pins that say when they go.
struct MortalPins : Pins {
    explicit MortalPins(bool& gone) : gone_(gone) {}
    ~MortalPins() override { gone_ = true; }

    // Refers to the test's flag, which must outlive the pins because the destructor writes to it.
    bool& gone_;
};

// A plug-in that replaces its store and is then unloaded must not have the store's destructor run later, from a connect
// with other settings or from the de-initialisation.
TEST(TlsContextCache, ReplacedStoreGoesInTheSetterAndNotWithALaterConnect) {
    const ClientTlsSettings settings{.peerName = kFarHost, .tlsPeerType = 1};
    const struct {
        const char* between;
        std::function<void(TlsContextCache&, const std::shared_ptr<CertStore>&)> act;
        bool gone;
    } cases[] = {
        {"set null", [](TlsContextCache& cache, const auto&) { cache.SetPins(nullptr); }, true},
        {"set another store", [](TlsContextCache& cache, const auto&) { cache.SetPins(std::make_shared<Pins>()); },
         true},
        {"set the same store", [](TlsContextCache& cache, const auto& same) { cache.SetPins(same); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.between);
        bool gone = false;
        TlsContextCache cache;
        std::shared_ptr<CertStore> store = std::make_shared<MortalPins>(gone);
        cache.SetPins(store);
        {
            // Dropped before the store is changed, so that afterwards only the cache itself could
            // still hold a context that uses the old store.
            SslContext context;
            ASSERT_OK(cache.Get(settings, context));
        }
        // The exchange gives up the test's own reference; the temporary that holds it ends with
        // this statement. From then on the store lives only if the cache keeps it, as in the last
        // row.
        row.act(cache, std::exchange(store, nullptr));
        EXPECT_EQ(gone, row.gone) << "right after the setter";
        SslContext later;
        // Other settings would push out a cached context, and a store still attached to it would
        // be destroyed here instead of in the setter.
        ASSERT_OK(cache.Get({.peerName = "127.0.0.3", .tlsPeerType = 2}, later));
        EXPECT_EQ(gone, row.gone) << "after a connect with other settings";
    }
}

TEST(TlsContextCache, ContextBuiltWhileTheStoreIsReplacedGoesWithItsConnect) {
    bool gone = false;
    // The build function is made before the cache exists, so it reaches the cache through this
    // pointer, which is set before the first Get.
    TlsContextCache* racing = nullptr;
    TlsContextCache cache([&](const ClientTlsSettings& settings, SslContext& context) {
        // Replaces the store in the middle of Get, after the settings for this build were fixed.
        // Get must therefore not hold a plain lock that SetPins also takes.
        racing->SetPins(nullptr);
        return TlsContextCache::Build(settings, context);
    });
    racing = &cache;
    cache.SetPins(std::make_shared<MortalPins>(gone));
    SslContext context;
    ASSERT_OK(cache.Get({.peerName = kFarHost, .tlsPeerType = 1}, context));
    EXPECT_FALSE(gone) << "the connect under way keeps its context";
    // This was the last reference: the cache must not have kept a context whose store was replaced
    // while it was being built.
    context = SslContext();
    EXPECT_TRUE(gone);
}

TEST_F(ConnectTest, ShutdownReleasesTheStore) {
    Configure({});
    bool gone = false;
    manager_->SetCertStore(std::make_shared<MortalPins>(gone));
    manager_->Shutdown();
    // The manager still exists at this point, so the release comes from Shutdown and not from its
    // destructor.
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace Corvalux
