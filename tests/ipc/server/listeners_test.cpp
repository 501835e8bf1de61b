/*
 * Checks which addresses get a listener, what is reported when one cannot be had, and when a TLS
 * certificate is made. The Listening tests drive Listeners directly, without a server, against
 * ports that are already taken. The TlsSettings test calls ConfigSsl with a certificate store held
 * in memory. The Endpoints tests start a whole server and connect to it, so they must change its
 * configuration before Start. The log sink is shared by the process, so a test that sets one also
 * removes it.
 */
#include "ipc/server/listeners.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>

#include <corvalux/base/text.h>
#include <corvalux/core/network/local_host.h>
#include <corvalux/platform/logging.h>

#include "ipc/server/running_server.h"
#include "ipc/server/tls_settings.h"
#include "ipc/transport/io_base.h"
#include "support/reserved_port.h"

namespace Corvalux {
namespace {

using namespace Testing;
using Socket::Address;
using Testing::ReservedPort;

// A port of 0 means that the reservation failed, which is taken to mean that the machine lacks
// ::1.
bool HasIPv6() {
    return ReservedPort(Address::LoopbackIPv6(0)).Port() != 0;
}

class Listening : public testing::Test {
protected:
    // Runs after a failed assertion too, so no listener stays open into the next test.
    ~Listening() override { listeners.Close(); }

    Listeners listeners{{}, 0};
    BoundAddresses bound;
};

// With IPv6 switched off, the taken IPv4 port leaves nothing to listen on, so the failure must
// come back as an error and not just as a log line.
TEST_F(Listening, OnlyFamilyThatFailsIsReported) {
    const RawListener taken;
    const Common::Error error = listeners.ListenOne({.port = taken.Port(), .ipv6 = false}, std::nullopt, bound);
    EXPECT_CODE(error, Errors::BindListenerFailed.code);
    EXPECT_TRUE(bound.ipv4.IsEmpty());
}

TEST_F(Listening, OneFamilyOfTwoIsEnough) {
    if (!HasIPv6()) {
        GTEST_SKIP() << "This machine has no IPv6 loopback address.";
    }
    const RawListener taken;
    const Config::ListenerConfig both{.port = taken.Port()};
    const auto log = std::make_shared<Inbox<std::string>>();
    // The sink holds its own share of the inbox, so the inbox lives as long as the sink does.
    Logging_SetSink([log](const Logging::Record& record) { log->Put(std::string(record.text)); });
    EXPECT_OK(listeners.ListenOne(both, std::nullopt, bound));
    // Removed before the second attempt below, whose messages are not part of what is checked.
    Logging_SetSink({});
    EXPECT_TRUE(bound.ipv4.IsEmpty());
    EXPECT_EQ(bound.ipv6, Address::LoopbackIPv6(taken.Port()));
    // The family that failed is named, with its error, once.
    const std::string said = log->Take();
    EXPECT_THAT(said, testing::StartsWith("Not listening on 127.0.0.1 port " + std::to_string(taken.Port()) + ": "));
    EXPECT_THAT(said, testing::HasSubstr("Address already in use"));
    EXPECT_TRUE(log->IsEmpty());

    // Now both families fail: the IPv4 port is still taken, and the IPv6 one belongs to the
    // listener that the first call opened.
    EXPECT_CODE(listeners.ListenOne(both, std::nullopt, bound), Errors::BindListenerFailed.code);
}

// With no store to find or keep a certificate in, the settings come back without one. ListenOne
// must then fail rather than open the port.
TEST_F(Listening, TlsWithoutItsCertificateDoesNotListen) {
    const Config::ListenerConfig listener{.ipv6 = false, .tlsPeerType = 2};
    EXPECT_TRUE(listeners.ListenOne(listener, ConfigSsl(listener, u"", nullptr), bound));
    EXPECT_TRUE(bound.ipv4.IsEmpty());
}

// Holds a single certificate and returns it for any host name. The names under which certificates
// were added are recorded, so a test can tell how many were made.
class MemoryStore final : public CertStore {
public:
    std::shared_ptr<Network::CertificateObject> FindCertificate(const std::u16string&) override { return kept; }
    void AddCertificate(const std::u16string& hostName, Network::CertificateObject* certificate) override {
        added.push_back(hostName);
        // The raw pointer gives the store no ownership, so it keeps a copy of its own.
        kept = certificate->Clone();
    }
    void FindKnownHash(const Network::CheckCertificateInfo&, std::vector<std::uint8_t>&) override {}
    void AddKnownHash(const Network::CheckCertificateInfo&, const std::vector<std::uint8_t>&) override {}

    std::shared_ptr<Network::CertificateObject> kept;
    std::vector<std::u16string> added;
};

/// A certificate of which nothing is known but the size of its key.
class KeyOfSize final : public Network::CertificateObject {
public:
    using Chain = std::unique_ptr<Network::CertIterator<CertificateObject>>;

    // Clone() returns null, so a test must put this object into a store's `kept` directly;
    // AddCertificate would keep nothing.
    explicit KeyOfSize(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t GetKeyBits() const override { return bits_; }

    std::unique_ptr<CertificateObject> Clone() const override { return {}; }
    std::u16string GetDisplayName() const override { return {}; }
    bool IsVerified() const override { return {}; }
    bool IsSelfSigned() const override { return {}; }
    bool IsTimeInvalid() const override { return {}; }
    bool HasPrivateKey() const override { return {}; }
    std::unique_ptr<Network::KeyData> GetPrivateKey() const override { return {}; }
    std::u16string Path() const override { return {}; }
    std::vector<std::uint8_t> GetCertificate(Network::CertificateFormat) const override { return {}; }
    std::u16string GetIssuerName() const override { return {}; }
    std::u16string GetSubjectName() const override { return {}; }
    std::vector<std::u16string> GetDnsAltNames() const override { return {}; }
    Network::CertificateValidity GetValidity() const override { return {}; }
    std::vector<std::uint8_t> GetHash() const override { return {}; }
    std::vector<Network::CertificateExtension> GetExtensionNames() const override { return {}; }
    Chain GetChain() const override { return {}; }
    void AppendChainCertificate(const std::vector<std::uint8_t>&) override {}

private:
    const std::uint32_t bits_;
};

// 2047 bits is one short of the 2048 that a new certificate has, and a key of unknown size counts
// as weak too. Both must be replaced.
TEST(TlsSettings, CertificateIsReplacedOnlyWhenItsKeyIsWeak) {
    const std::u16string hostName = Network::GetLocalHostName();
    const auto log = std::make_shared<Inbox<std::string>>();
    Logging_SetSink([log](const Logging::Record& record) { log->Put(std::string(record.text)); });
    for (const std::uint32_t bits : {2047U, Network::CertificateObject::kUnknownKeyBits}) {
        MemoryStore store;
        store.kept = std::make_shared<KeyOfSize>(bits);
        const auto made = ConfigSsl({.tlsPeerType = 2}, u"", &store).certificate;
        EXPECT_EQ(made->GetKeyBits(), 2048U);
        EXPECT_EQ(log->Take(), "Generating a new self-signed TLS certificate for " + Common::Utf16ToUtf8(hostName));

        // The second call finds the 2048-bit certificate that the first one stored. The same hash,
        // a single added name and a silent log show that it was reused.
        EXPECT_EQ(ConfigSsl({.tlsPeerType = 2}, u"", &store).certificate->GetHash(), made->GetHash());
        EXPECT_THAT(store.added, testing::ElementsAre(hostName));
        EXPECT_TRUE(log->IsEmpty());
    }
    Logging_SetSink({});
}

using Endpoints = RunningServer;

TEST_F(Endpoints, TlsListenerServesOtherAddressesWithTheCertificateThatItMade) {
    struct Witness final : Network::CheckCertificateCallback {
        // Accepts any certificate, since a self-signed one would fail the usual checks, and notes
        // its hash for comparison with the store's.
        bool Check(const Network::CertificateObject& certificate, Network::CheckCertificateInfo&) override {
            hashes.Put(certificate.GetHash());
            return true;
        }
        Inbox<std::vector<std::uint8_t>> hashes;
    };
    const ReservedPort reserved(Address::AnyIPv4(0));
    config.listeners["imp-tls"] = {.port = reserved.Port(), .ipv6 = false, .tlsPeerType = 2};
    const auto store = std::make_shared<MemoryStore>();
    Server().SetCertStore(store);
    Address elsewhere = Address::FromNumeric("127.0.0.2");

    // Started this way, the server is not reachable at the other address and has made no
    // certificate; after Start(false) both change.
    Start(true);
    elsewhere.SetPort(reserved.Port());
    EXPECT_ANY_THROW(RawPeer{elsewhere});
    EXPECT_FALSE(store->kept);

    Start(false);
    const auto witness = std::make_shared<Witness>();
    Network::SSLClientConfig settings;
    SetSslModeForPeerType(2, settings);
    settings.checkCallback = witness;
    Inbox<std::pair<SocketInfo, Common::Error>> connected;
    // Connecting is asynchronous, and the callback hands the outcome to the test through the
    // inbox.
    Libevent::Api::Instance()->Connect(1, elsewhere, 0, SslContext::CreateClient(settings), {},
                                       [&](const SocketInfo& socket, const Common::Error& error) {
                                           connected.Put({socket, error});
                                       });
    const auto [socket, error] = connected.Take();
    ASSERT_OK(error);
    EXPECT_EQ(witness->hashes.Take(), store->kept->GetHash());
    socket.io->Send(socket.node, Imp::Message(kOpenRoute, session).Serialize(), {});
    EXPECT_EQ(host.events.Take(), Started(session));
    // Freed only after the server has reported the session, so the message cannot be lost with the
    // connection.
    socket.io->FreeNode(socket.node);

    // The listener without TLS must stay closed to the other address even now.
    elsewhere.SetPort(address.GetPort());
    EXPECT_ANY_THROW(RawPeer{elsewhere});
}

// With both families configured, the address given out is the IPv4 one. The server is then
// destroyed and started again with IPv4 off, and a ticket login must work over IPv6 as well.
TEST_F(Endpoints, TicketsNameTheIPv6AddressWhenThereIsNoOther) {
    if (!HasIPv6()) {
        GTEST_SKIP() << "This machine has no IPv6 loopback address.";
    }
    config.listeners["imp"] = {};
    Start();
    EXPECT_TRUE(address.IsIPv4());

    DestroyServer();
    config.listeners["imp"].ipv4 = false;
    Start();
    EXPECT_TRUE(address.IsIPv6());
    EXPECT_OK(Connect().LogInWithTicket(FetchTicket().ticket));
}

TEST_F(Endpoints, WithoutAPipeThereIsNoTicketRoute) {
    const ReservedPort reserved(Address::LoopbackIPv4(0));
    config.listeners["imp"].port = reserved.Port();
    config.listeners.erase("host-local");
    // Started directly, with the address filled in by hand from the reserved port, since there is
    // no pipe to ask for it.
    ASSERT_OK(Server().Start(false));
    address = Address::LoopbackIPv4(reserved.Port());
    // The ticket is made up, so a server with the route would answer TicketNotFound. UnknownRoute
    // shows that the route itself is absent.
    EXPECT_CODE(Connect().LogInWithTicket(Common::Guid::New()), Errors::UnknownRoute.code);
}

}  // namespace
}  // namespace Corvalux
