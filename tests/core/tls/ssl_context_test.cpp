/*
 * Tests the creation, activation and use of TLS contexts, mostly through real handshakes between a
 * client and a server in one process. The fixture holds a config for each end; tests change these
 * and then call Connects or ActivateServer, which build new contexts from them. RecordingCheck is
 * the client's certificate check: it notes what it was shown and answers as the test has set it.
 * Other tests reach into the OpenSSL states of a Handshake, before it runs to change an offer, or
 * afterwards to read what was agreed.
 */
#include "core/tls/ssl_context.h"

#include <cstdlib>

#include <gmock/gmock.h>

#include "core/tls/certificate_impl.h"
#include "core/tls/encoding.h"
#include "core/tls/groups.h"
#include "core/tls/peer_verifier.h"
#include "handshake.h"
#include "openssl_command.h"
#include "support/certificates.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

using namespace Network;
using Testing::ClientCheckingWith;
using testing::ElementsAre;
using testing::FieldsAre;
using Testing::Handshake;
using Testing::SelfSignedCertificate;
using Testing::ServerPresenting;

struct RecordingCheck : CheckCertificateCallback {
    bool Check(const CertificateObject& certificate, CheckCertificateInfo& info) override {
        // Recording comes before the throw and the verdict, so a refused certificate is noted too.
        // The list grows with each call, while hash and verified describe the latest one.
        seen.push_back(info);
        hash = certificate.GetHash();
        verified = certificate.IsVerified();
        if (throws) {
            throw std::runtime_error("the host's check failed");
        }
        return verdict;
    }

    bool CheckAll() override { return wantsAll; }

    bool verdict = true;
    bool wantsAll = false;
    bool throws = false;
    std::vector<CheckCertificateInfo> seen;
    Common::Bytes hash;
    bool verified = false;
};

UniqueX509 X509Of(const CertificateObject& certificate) {
    // The detour through DER yields an X509 of its own, separate from the one inside the
    // certificate object.
    return DerToX509(certificate.GetCertificate(CertificateFormat::Der));
}

class SslContextTest : public testing::Test {
protected:
    // Contexts are made anew from the configs on each call, so a change to either config takes
    // effect at the next call.
    bool Connects() const { return Handshake(client, server).Run(); }

    Common::Error ActivateServer() const { return SslContext::CreateServer(server).Activate(); }

    Testing::TempDir folder;
    const std::shared_ptr<RecordingCheck> check = std::make_shared<RecordingCheck>();
    // The umlaut shows that the UTF-8 name reaches the check correctly converted to UTF-16.
    SSLClientConfig client = ClientCheckingWith(check, "büro");
    SSLServerConfig server = ServerPresenting(SelfSignedCertificate());
};

TEST(SslContext, EmptyHandleStandsForAPlainConnection) {
    SSL* state = nullptr;
    // Success with a null state is how a plain connection is reported, so callers must check the
    // pointer as well as the error.
    EXPECT_OK(SslContext().GetState(state));
    EXPECT_EQ(state, nullptr);
    SslContext::ReleaseState(state);
    EXPECT_CODE(SslContext().Activate(), 0x2E50086);
}

// One config serves both roles, so a difference between the columns comes from the role alone.
// Under policy 2, for instance, a client without a certificate activates and a server without one
// does not. Policy 4 is out of range and fails even with a certificate.
TEST_F(SslContextTest, PolicyDecidesWhoNeedsACertificate) {
    constexpr std::uint32_t kDisabled = 0x2E50088;
    constexpr std::uint32_t kMalformed = 0x2E50089;
    const struct {
        std::uint32_t policy, bareClient, bareServer, withCertificate;
    } cases[] = {
        {0, 0, 0, 0},
        {1, kMalformed, kDisabled, kDisabled},
        {2, 0, kMalformed, 0},
        {3, kMalformed, kMalformed, 0},
        {4, kMalformed, kMalformed, kMalformed},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.policy);
        SSLClientConfig config;
        config.policy = CertificatePolicy{expected.policy};
        EXPECT_CODE(SslContext::CreateClient(config).Activate(), expected.bareClient);
        EXPECT_CODE(SslContext::CreateServer(config).Activate(), expected.bareServer);
        config.certificate = SelfSignedCertificate();
        EXPECT_CODE(SslContext::CreateClient(config).Activate(), expected.withCertificate);
        EXPECT_CODE(SslContext::CreateServer(config).Activate(), expected.withCertificate);
    }
}

TEST_F(SslContextTest, PeerTypeAndPreferenceChooseTheCipher) {
    const struct {
        PeerType peerType;
        bool preferAes256;
        std::string cipher;
    } cases[] = {
        {1, false, "ECDHE-RSA-AES128-GCM-SHA256"},
        {2, true, "ECDHE-RSA-AES256-GCM-SHA384"},
        {0, false, "AECDH-AES128-SHA"},
        {3, true, "AECDH-AES256-SHA"},
    };
    for (const auto& expected : cases) {
        SetSslModeForPeerType(expected.peerType, client);
        SetSslModeForPeerType(expected.peerType, server);
        // Both ends get the same peer type and preference. Types 1 and 2 authenticate with RSA
        // certificates, while the AECDH suites of 0 and 3 are anonymous.
        client.preferAes256 = server.preferAes256 = expected.preferAes256;
        Handshake handshake(client, server);
        ASSERT_TRUE(handshake.Run()) << expected.cipher;
        EXPECT_EQ(SSL_get_cipher_name(handshake.Client()), expected.cipher);
        EXPECT_EQ(SSL_version(handshake.Client()), TLS1_2_VERSION);
    }
}

// Whatever the peer puts first: P-384 costs each side about four times what the rest of a handshake does, and this
// machine's own defaults offer it first.
TEST_F(SslContextTest, ServersOrderOfGroupsAndSuitesWinsAndPeersWithOnlyTheSlowOnesAreStillServed) {
    const struct {
        const char* offered;
        int group;
    } cases[] = {
        {nullptr, NID_X25519},
        {"P-384:P-521:P-256:X25519", NID_X25519},
        {"P-384", NID_secp384r1},
        {"X448", NID_X448},
    };
    // One type with certificates and one without, since the order of groups must hold for both
    // kinds of suite.
    for (const PeerType peerType : {1, 0}) {
        SetSslModeForPeerType(peerType, client);
        SetSslModeForPeerType(peerType, server);
        for (const auto& expected : cases) {
            SCOPED_TRACE(expected.offered ? expected.offered : "our client");
            Handshake handshake(client, server);
            if (expected.offered != nullptr) {
                // This changes only this client's state, and must happen before Run, when the
                // offer is sent.
                ASSERT_EQ(SSL_set1_groups_list(handshake.Client(), expected.offered), 1);
            }
            ASSERT_TRUE(handshake.Run());
            EXPECT_EQ(SSL_get_negotiated_group(handshake.Server()), expected.group);
        }
    }

    SetSslModeForPeerType(1, client);
    SetSslModeForPeerType(1, server);
    Handshake handshake(client, server);
    // The client puts AES256 first, yet AES128 is agreed on, because the server's order decides.
    ASSERT_EQ(SSL_set_cipher_list(handshake.Client(), "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256"), 1);
    ASSERT_TRUE(handshake.Run());
    EXPECT_STREQ(SSL_get_cipher_name(handshake.Server()), "ECDHE-RSA-AES128-GCM-SHA256");
}

TEST(Groups, NameThatThisOpensslDoesNotKnowIsLeftOutInsteadOfFailingTheList) {
    const char* const wanted[] = {"X25519", "no-such-group", "P-256"};
    EXPECT_EQ(KnownGroups(wanted), "X25519:P-256");
    // Trying the unknown name must leave nothing in the error queue, where a later call could take
    // it for its own failure.
    EXPECT_EQ(ERR_peek_error(), 0U);
}

// A standard client keeps its session and offers it again; a kept session would skip the check of the pins.
TEST_F(SslContextTest, EveryHandshakeIsFullForNoSessionIsKeptInATicket) {
    const SslContext ours = SslContext::CreateServer(server);
    const Common::CHandle<SSL_CTX, SSL_CTX_free> standard(SSL_CTX_new(TLS_client_method()));
    Handshake first(standard.get(), ours);
    ASSERT_TRUE(first.Run());
    // SSL_get1_session takes a reference, so the session can be offered again by another
    // connection.
    const Common::CHandle<SSL_SESSION, SSL_SESSION_free> session(SSL_get1_session(first.Client()));
    EXPECT_FALSE(SSL_SESSION_has_ticket(session.get()));
    Handshake again(standard.get(), ours);
    // The session has to be set before Run, since the client offers it in its first message.
    SSL_set_session(again.Client(), session.get());
    ASSERT_TRUE(again.Run());
    EXPECT_FALSE(SSL_session_reused(again.Client()));

    Handshake ourClient(SslContext::CreateClient(client), ours);
    // Starting from true makes the test fail if the callback is never called.
    bool asksForTicket = true;
    // The callback runs on the server when the client's first message arrives and looks for the
    // ticket extension there. It writes through a pointer to the local variable, which outlives
    // the handshake.
    SSL_CTX_set_client_hello_cb(
        SSL_get_SSL_CTX(ourClient.Server()),
        [](SSL* state, int*, void* asks) {
            const unsigned char* extension = nullptr;
            std::size_t length = 0;
            *static_cast<bool*>(asks) =
                SSL_client_hello_get0_ext(state, TLSEXT_TYPE_session_ticket, &extension, &length) == 1;
            return SSL_CLIENT_HELLO_SUCCESS;
        },
        &asksForTicket);
    ASSERT_TRUE(ourClient.Run());
    EXPECT_FALSE(asksForTicket);
}

// Our own server would present neither: OpenSSL's, at level 0, does. The check accepts everything.
TEST_F(SslContextTest, CertificateBelowTheSecurityLevelIsRefusedWhateverTheCheckSays) {
    const std::string issuer = folder / "issuer.pem";
    const std::string key = folder / "key.pem";
    const std::string chain = folder / "chain.pem";
    Testing::MakePemFile(issuer, "/CN=issuer");
    // Writes a new certificate followed by the issuer into the chain file and loads it with the
    // current key. The security level has to be lowered before loading, as OpenSSL applies it to
    // the server's own certificate too.
    const auto lax = [&](const std::vector<std::string>& making) {
        Testing::WriteFile(chain, Testing::OpenSsl(making) + Testing::ReadFile(issuer));
        Common::CHandle<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_set_security_level(context.get(), 0);
        EXPECT_EQ(SSL_CTX_use_certificate_chain_file(context.get(), chain.c_str()), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM), 1);
        return context;
    };
    const auto newKey = [&](const std::string& bits) {
        Testing::OpenSsl(
            {"genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + bits, "-out", key});
    };
    const auto self = [&](const std::string& bits) {
        newKey(bits);
        return lax({"req", "-x509", "-key", key, "-subj", "/CN=weak"});
    };
    const auto signedWithSha1 = [&] {
        newKey("2048");
        return lax({"req", "-x509", "-key", key, "-subj", "/CN=weak", "-CA", issuer, "-sha1"});
    };
    // The cases share key.pem and chain.pem. That works because braced initialisers are evaluated
    // in order, and each context has loaded its files before the next case overwrites them.
    const struct {
        Common::CHandle<SSL_CTX, SSL_CTX_free> server;
        const char* reason;
    } cases[] = {
        {self("2048"), nullptr},
        {self("1024"), "EE certificate key too weak"},
        {signedWithSha1(), "CA signature digest algorithm too weak"},
    };
    for (const auto& weak : cases) {
        SCOPED_TRACE(weak.reason ? weak.reason : "sound");
        Handshake handshake(SslContext::CreateClient(client), weak.server.get());
        // The 2048-bit case goes through the same steps and must connect, which shows that the
        // others fail for their weakness and not for the setup.
        EXPECT_EQ(handshake.Run(), weak.reason == nullptr);
        const Common::Error refusal = PeerVerifier::Refusal(handshake.Client());
        if (weak.reason != nullptr) {
            EXPECT_EQ(refusal.Code(), kCertificateRefusedCode);
            EXPECT_THAT(Common::Describe(refusal), testing::HasSubstr(weak.reason));
        }
    }
}

TEST_F(SslContextTest, WhatTheCheckThrowsIsKeptAsTheReasonOfTheRefusal) {
    check->throws = true;
    Handshake handshake(client, server);
    EXPECT_FALSE(handshake.Run());
    // The reason is kept with the state of the client, where the check ran; the server has none to
    // report.
    EXPECT_THAT(Common::Describe(PeerVerifier::Refusal(handshake.Client())),
                testing::HasSubstr("the host's check failed"));
    EXPECT_FALSE(PeerVerifier::Refusal(handshake.Server()));
}

TEST_F(SslContextTest, VerifyingClientCannotBeTalkedIntoAnonymity) {
    SetSslModeForPeerType(0, server);
    Handshake handshake(client, server);
    // A fresh context supplies the default security level for comparison. OpenSSL allows anonymous
    // suites only at level 0, so a client that kept the default refuses them.
    const Common::CHandle<SSL_CTX, SSL_CTX_free> usual(SSL_CTX_new(TLS_method()));
    EXPECT_EQ(SSL_get_security_level(handshake.Client()), SSL_CTX_get_security_level(usual.get()));
    EXPECT_FALSE(handshake.Run());
}

TEST_F(SslContextTest, CheckDecidesAboutWhatOpensslRejects) {
    EXPECT_TRUE(Connects());
    // The check is asked once, with OpenSSL's own error for a self-signed certificate, and its
    // approval overrides that error.
    EXPECT_THAT(check->seen, ElementsAre(FieldsAre(u"büro", 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0,
                                                   CertificateStatus::Rejected)));
    EXPECT_EQ(check->hash, server.certificate->GetHash());
    EXPECT_FALSE(check->verified);

    check->throws = true;
    EXPECT_FALSE(Connects());
    // Clearing both flags tests a refusal by return value, where the previous one was by
    // exception.
    check->throws = check->verdict = false;
    EXPECT_FALSE(Connects());
    // Without a callback, OpenSSL's rejection stands.
    client.checkCallback = nullptr;
    EXPECT_FALSE(Connects());
}

TEST_F(SslContextTest, CheckSeesAcceptedCertificatesOnlyIfItAsks) {
    const auto connectsWithTrust = [&] {
        Handshake handshake(client, server);
        // The certificate is added to the trust store of this client's context only, and the store
        // takes its own reference, so the temporary X509 may go.
        X509_STORE_add_cert(SSL_CTX_get_cert_store(SSL_get_SSL_CTX(handshake.Client())),
                            X509Of(*server.certificate).get());
        return handshake.Run();
    };
    check->verdict = false;
    EXPECT_TRUE(connectsWithTrust());
    check->wantsAll = true;
    EXPECT_FALSE(connectsWithTrust());
    // The single entry comes from the second connection, so the first one did not consult the
    // check at all. Here -1 takes the place of an OpenSSL error.
    EXPECT_THAT(check->seen, ElementsAre(FieldsAre(u"büro", 0, -1, 0, CertificateStatus::Accepted)));
}

TEST_F(SslContextTest, SystemsRootsAreNotTrusted) {
    const std::string roots = folder / "roots.pem";
    Testing::WriteFile(roots, Common::AsText(server.certificate->GetCertificate(CertificateFormat::Pem)));
    // OpenSSL takes its default roots from the file named here. Had the client loaded them, the
    // certificate would be trusted and the check, which says no, would not be asked.
    setenv("SSL_CERT_FILE", roots.c_str(), 1);
    check->verdict = false;
    EXPECT_FALSE(Connects());
}

TEST_F(SslContextTest, OnlyTheMutualPolicyHasTheClientPresentItsCertificate) {
    const auto serversCheck = std::make_shared<RecordingCheck>();
    server.policy = CertificatePolicy::Mutual;
    server.checkCallback = serversCheck;
    client.certificate = SelfSignedCertificate();
    // The client has a certificate but does not present it, so the connection fails before the
    // server's check is called.
    EXPECT_FALSE(Connects());
    EXPECT_THAT(serversCheck->seen, ElementsAre());

    client.policy = CertificatePolicy::Mutual;
    EXPECT_TRUE(Connects());
    EXPECT_EQ(serversCheck->hash, client.certificate->GetHash());
    serversCheck->verdict = false;
    EXPECT_FALSE(Connects());
}

TEST_F(SslContextTest, FailedActivationCanBeRepeatedAndASuccessfulOneIsFinal) {
    const std::string path = folder / "server.pem";
    // Taking the certificate out of the config leaves null there, so the server has to load it
    // from the path, where no file exists yet.
    const Common::Bytes pem = std::exchange(server.certificate, nullptr)->GetCertificate(CertificateFormat::Pem);
    server.certificateStorePath = Testing::FileUri(path).ToString();
    const SslContext context = SslContext::CreateServer(server);
    SSL* state = nullptr;
    EXPECT_CODE(context.GetState(state), 0x2E50087);

    Testing::WriteFile(path, Common::AsText(pem));
    EXPECT_OK(context.Activate());
    EXPECT_TRUE(Connects());

    // An empty file would make another load fail, so success here shows that the active context
    // does not read it again.
    Testing::WriteFile(path, "");
    EXPECT_OK(context.GetState(state));
    SslContext::ReleaseState(state);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST_F(SslContextTest, UnusableCertificatesAreReportedWithTheirCause) {
    // Lists the codes of the error, its cause and the cause of that; 0 marks the end of the chain.
    const auto codes = [&] {
        const Common::Error error = ActivateServer();
        return std::vector{error.Code(), error.Cause().Code(), error.Cause().Cause().Code()};
    };
    const auto useKey = [&](EVP_PKEY* key) {
        // The certificate stays the same and only the key changes; UniqueKey takes ownership of
        // the raw pointer.
        server.certificate = std::make_shared<CertificateObjectImpl>(X509Of(*SelfSignedCertificate()), UniqueKey(key));
    };

    useKey(nullptr);
    EXPECT_THAT(codes(), ElementsAre(0x2E50098, 0x303F0, 0));
    useKey(EVP_RSA_gen(512));
    // The innermost code is the one that GetLatestOpenSSLError gives its errors, so OpenSSL itself
    // refused this key. The EC key below has no such cause.
    EXPECT_THAT(codes(), ElementsAre(0x2E50094, 0x2E50090, 0x2E50066));
    useKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    EXPECT_THAT(codes(), ElementsAre(0x2E50094, 0x2E50091, 0));

    server.certificate = nullptr;
    server.certificateStorePath = u"mailto:x";
    EXPECT_THAT(codes(), ElementsAre(0x2E50099, 0x30406, 0));
    EXPECT_EQ(ActivateServer().Text(), u"Unable to load SSL certificate from file: mailto:x.");
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST_F(SslContextTest, ReleasingAStateSaysFarewellToThePeer) {
    Handshake handshake(client, server);
    ASSERT_TRUE(handshake.Run());
    handshake.ReleaseClient();
    char byte = 0;
    // This result means that the peer's closing alert arrived. The client's socket is still open,
    // so without the alert the read would ask to be repeated instead.
    EXPECT_EQ(SSL_get_error(handshake.Server(), SSL_read(handshake.Server(), &byte, 1)), SSL_ERROR_ZERO_RETURN);
}

}  // namespace
}  // namespace Corvalux
