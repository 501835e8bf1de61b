/*
 * Runs TLS connections on a hand-driven loop and compares the events it records with the ones each
 * end should report. The server shows a self-signed certificate, and the client's answer to it
 * comes from a callback. Tests of data transfer start from Secured, which has the handshake behind
 * it and an empty history. Tests of failing handshakes use a bare ManualLoop, because there the
 * events of connecting are the result.
 */
#include <cerrno>

#include <openssl/err.h>

#include "ipc/transport/socket_error.h"
#include "manual_loop.h"
#include "support/certificates.h"

namespace Corvalux::Libevent {
namespace {

struct Verdict : Network::CheckCertificateCallback {
    explicit Verdict(bool accepts) : accepts_(accepts) {}

    // Leaves errno set, as a check that looks for a file does.
    bool Check(const Network::CertificateObject&, Network::CheckCertificateInfo&) override {
        // The handshakes that succeed run with this value too, so a stream that took a leftover
        // errno for its own result would fail them.
        errno = ENOENT;
        return accepts_;
    }

    bool accepts_;
};

SslContext ServerContext() {
    Network::SSLServerConfig config;
    config.policy = Network::CertificatePolicy::ServerOnly;
    config.certificate = Testing::SelfSignedCertificate();
    return SslContext::CreateServer(config);
}

SslContext ClientContext(bool trusting = true) {
    Network::SSLClientConfig config;
    config.policy = Network::CertificatePolicy::ServerOnly;
    config.checkCallback = std::make_shared<Verdict>(trusting);
    return SslContext::CreateClient(config);
}

/// Both ends of a TLS connection on one loop.
struct Secured : ManualLoop {
    // Waits for both ends, since either may finish its handshake first. The history is then
    // cleared because tests count entries from zero.
    Secured() {
        RunUntil([&] { return HasHeard("Connected") && HasHeard("peerConnected"); });
        history.clear();
    }

    // Initialised before the constructor's body runs, so the connection is already under way when
    // RunUntil is called.
    NodeId client = Connect(Listen(ServerContext()), ClientContext());
};

TEST(TlsStream, CarriesBytesOfAnySizeBothWaysAndThenTheEnd) {
    Secured loop;
    // A TLS record carries at most 16384 bytes of plaintext, so 16385 is the smallest size that
    // needs two records, and 40000 needs three.
    for (const std::size_t size : {1UL, 16384UL, 16385UL, 40000UL, 6 * kMiB}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        Imp::BufferList atServer = Room(size + 2);
        Imp::BufferList atClient = Room(size);
        // Three buffers go out in one call and must arrive as one run of bytes: for size 1 the
        // server receives 3.
        loop.io.Send(loop.client, {Text("<")[0], Text(bytes)[0], Text(">")[0]}, {});
        loop.io.Send(loop.accepted, Text(bytes), {});
        loop.Step();
        loop.io.Recv(loop.accepted, atServer, loop.Note("recv"));
        loop.io.Recv(loop.client, atClient, loop.Note("recv"));
        // Both receives note the same name and may complete in either order, so the wait counts
        // entries. The exchange below empties the history for the next size.
        loop.RunUntil([&] { return loop.history.size() == 2; });
        EXPECT_EQ(std::exchange(loop.history, {}), History(2, {"recv"}));
        EXPECT_TRUE(TextOf(atServer) == "<" + bytes + ">");
        EXPECT_TRUE(TextOf(atClient) == bytes);
    }

    Imp::BufferList last = Room(4);
    loop.io.Recv(loop.accepted, last, loop.Note("recv"));
    // The client's node is freed inside its own send callback. The server must still get the four
    // bytes first, and hear of the end after them.
    loop.io.Send(loop.client, Text("last"), [&](const Common::Error&) { loop.io.FreeNode(loop.client); });
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"recv"}, {"peerClosed", Errors::PeerDisconnected.code}}));
}

// The socket is empty after the first read here, and so no poll would tell of the rest.
TEST(TlsStream, DeliversWhatItHasReadAhead) {
    Secured loop;
    const std::string bytes = Pattern(50000);
    loop.io.Send(loop.client, Text(bytes), {});
    std::string received;
    // Pieces of 1000 are far smaller than a full record, so 50000 bytes take 50 receives, many of
    // which must be served from bytes already decrypted.
    while (received.size() < bytes.size()) {
        Imp::BufferList piece = Room(1000);
        loop.io.Recv(loop.accepted, piece, loop.Note("recv"));
        ASSERT_EQ(loop.RunUntilHeard("recv"), (History{{"recv"}}));
        received += TextOf(piece);
    }
    EXPECT_TRUE(received == bytes);
}

// OpenSSL keeps its errors for each thread, and a host's handler on the loop thread may leave one behind.
TEST(TlsStream, ErrorThatOtherCodeLeftOnTheThreadFailsNoRead) {
    Secured loop;
    loop.io.Send(loop.client, Text("data"), {});
    loop.Step();
    // SSL_get_error looks at this queue as well as at the result of the call, so a stale entry
    // could turn a read that merely has to wait into a failure. It is raised just before the
    // receive, so that it is there when the read happens.
    ERR_raise(ERR_LIB_USER, ERR_R_INTERNAL_ERROR);
    Imp::BufferList received = Room(4);
    loop.io.Recv(loop.accepted, received, loop.Note("recv"));
    EXPECT_EQ(loop.RunUntilHeard("recv"), (History{{"recv"}}));
    EXPECT_EQ(TextOf(received), "data");
}

TEST(TlsStream, RefusedCertificateHasACodeOfItsOwn) {
    ManualLoop loop;
    loop.Connect(loop.Listen(ServerContext()), ClientContext(false));
    EXPECT_EQ(loop.RunUntilHeard("Closed"),
              (History{{"connect", kTlsVerifyErrorCode}, {"Closed", kTlsVerifyErrorCode}}));
    EXPECT_EQ(loop.lastFailure.Head()->GetNumber("Code"), 0xA000086U);
    // Only the client judges the certificate, so its end gets the verify code and the server's end
    // the general TLS code.
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"peerClosed", kTlsErrorCode}}));
}

TEST(TlsStream, HandshakeThatGoesWrongReportsNoConnection) {
    ManualLoop loop;
    const Socket::Address address = loop.Listen(ServerContext());

    // The first two peers use the same listener, so the first failure must leave it able to accept
    // the second.
    Testing::RawPeer talksNonsense(address);
    talksNonsense.Write(Common::AsBytes("This is no hello.\n"));
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"peerClosed", kTlsErrorCode}}));

    Testing::RawPeer vanishes(address);
    // Two bytes are less than the five of a TLS record header, so the server is still waiting for
    // more when the end comes. It reports a lost peer, not a TLS error.
    vanishes.Write(Common::AsBytes("\x16\x03"));
    vanishes.Close();
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"peerClosed", Errors::PeerDisconnected.code}}));

    const Testing::RawListener silent;
    // The peer never answers the handshake, so the limit given to Connect must cover that phase
    // too.
    loop.Connect(silent.Address(), ClientContext(), 20);
    const std::uint32_t late = Errors::EventProcessingTimeout.code;
    EXPECT_EQ(loop.RunUntilHeard("Closed"), (History{{"connect", late}, {"Closed", late}}));

    Network::SSLClientConfig disabled;
    disabled.policy = Network::CertificatePolicy::Disabled;
    // A context can be made from this policy; the failure appears only on connecting, and through
    // the callbacks.
    loop.Connect(address, SslContext::CreateClient(disabled));
    const std::uint32_t noState = Errors::CreateSslStateForBufferFailed.code;
    EXPECT_EQ(loop.RunUntilHeard("Closed"), (History{{"connect", noState}, {"Closed", noState}}));
}

}  // namespace
}  // namespace Corvalux::Libevent
