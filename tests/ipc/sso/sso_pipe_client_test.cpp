/*
 * Runs the client that fetches a sign-on ticket over a named pipe against a server in the same
 * process that replies with bytes chosen by the test. A reply is built from its parts, sent by a
 * ScriptedServer on a pipe of its own, and comes back as an SsoTicket holding a ticket and address
 * or an error. The cases cover good replies, replies cut short, and replies that arrive whole but
 * make no sense.
 */
#include "ipc/sso/sso_pipe_client.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <corvalux/base/text.h>
#include <corvalux/core/security/identity.h>

#include "base/little_endian.h"
#include "core/network/pipe_listener.h"
#include "core/network/pipe_records.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

using Common::Bytes;
using Socket::Address;

constexpr std::uint32_t kReceiveFailed = 0x30420;
constexpr std::uint32_t kIncorrectAddressSize = 0x2E500B8;
// No two of the sixteen bytes are equal, so a field read from the wrong place or in the wrong byte
// order changes the value.
const Common::Guid kTicket = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const Bytes kSuccess = {0x01};

// Copies the socket address structure as it lies in memory, family and port included, which is the
// form the reply carries.
Bytes BytesOf(const Address& address) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(address.Get());
    return {first, first + address.Length()};
}

// Puts a four-byte little-endian length before the contents: {0x7F} becomes 01 00 00 00 7F. The
// cast fixes the prefix at four bytes whatever the width of size_t.
Bytes Record(const Bytes& contents) {
    Bytes record;
    Common::Append(record, static_cast<std::uint32_t>(contents.size()));
    record.insert(record.end(), contents.begin(), contents.end());
    return record;
}

// Lays out a reply as outcome record, ticket, address record. With the one-byte success and an
// IPv4 address that is 4 + 1 + 16 + 4 + 16 = 41 bytes.
Bytes Reply(const Bytes& outcome, const Bytes& address = BytesOf(Address::LoopbackIPv4(9850))) {
    Bytes reply = Record(outcome);
    Common::Append(reply, kTicket);
    const Bytes tail = Record(address);
    reply.insert(reply.end(), tail.begin(), tail.end());
    return reply;
}

/// A server that checks the request and answers with whatever bytes the test chooses.
class ScriptedServer : Network::PipeHandler {
public:
    explicit ScriptedServer(Bytes reply) : reply_(std::move(reply)) { listener_->BeginListen(); }

    SsoTicket Ask() const { return SsoPipeClient::GetTicket(path_, Security::GetProcessToken(Common::Here())); }

private:
    void ConnectionEstablished(std::unique_ptr<Network::Pipe>& pipe) override {
        std::uint8_t kind = 0;
        pipe->Read(&kind, 1);
        EXPECT_EQ(kind, 1);
        ucred client = {};
        Network::ReceiveOverNamedPipe(*pipe, client);
        // The client runs in this process, so the credentials it sends must be the process's own
        // id and its effective user and group.
        EXPECT_EQ(std::tuple(client.pid, client.uid, client.gid), std::tuple(getpid(), geteuid(), getegid()));
        pipe->Write(reply_.data(), reply_.size());
    }
    void OnError(const Common::Error& error) override { EXPECT_OK(error); }

    // The order of these members matters: the path needs the directory and the listener needs the
    // path. Destruction runs backwards, so the listener goes before the directory that holds its
    // pipe.
    const Bytes reply_;
    const Testing::TempDir dir_;
    const std::string path_ = dir_ / "pipe";
    const std::unique_ptr<Network::PipeListener> listener_ = Network::CreatePipeListener(path_, this);
};

SsoTicket AnswerTo(const Bytes& reply) {
    // The temporary server lives until the full expression ends, so it is still listening while
    // Ask waits for the answer.
    return ScriptedServer(reply).Ask();
}

TEST(SsoPipeClient, LoopbackStandsInForTheAnyAddressOnly) {
    Address concrete = Address::FromNumeric("192.0.2.7");
    concrete.SetPort(443);
    // An "any" address can be listened on but isn't a destination, so the client swaps in the
    // loopback of the same family and keeps the port. A concrete address comes through unchanged.
    const std::pair<Address, Address> cases[] = {{Address::AnyIPv4(9850), Address::LoopbackIPv4(9850)},
                                                 {Address::AnyIPv6(9851), Address::LoopbackIPv6(9851)},
                                                 {concrete, concrete}};
    for (const auto& [sent, expected] : cases) {
        const SsoTicket answer = AnswerTo(Reply(kSuccess, BytesOf(sent)));
        ASSERT_OK(answer.error);
        EXPECT_EQ(answer.ticket, kTicket);
        EXPECT_EQ(answer.address, expected);
    }
}

TEST(SsoPipeClient, EveryFormOfSuccessIsTaken) {
    Bytes recordOfCodeZero = Common::Error::Serialize(Common::Error(0xFF, "Fine.", Common::Here()));
    // Success may be the single byte 0x01 or a full error record whose code is zero. The code 0xFF
    // fits in one byte, so clearing the byte after the leading 0x01 makes it zero.
    recordOfCodeZero[1] = 0;
    EXPECT_OK(AnswerTo(Reply(recordOfCodeZero)).error);
}

TEST(SsoPipeClient, AddressOfAnotherSizeIsRefused) {
    for (const std::size_t size : {0, 20}) {
        const Common::Error error = AnswerTo(Reply(kSuccess, Bytes(size))).error;
        EXPECT_CODE(error, kIncorrectAddressSize);
        EXPECT_EQ(Common::Utf16ToUtf8(error.Text()),
                  "Incorrect address size was received: " + std::to_string(size) + ".");
    }
}

TEST(SsoPipeClient, ReplyCutShortAnywhereIsAnError) {
    const Bytes whole = Reply(kSuccess);
    // Stops one byte short of the whole, so cuts fall inside both lengths, the outcome, the ticket
    // and the address as well as between them.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const SsoTicket answer = AnswerTo({whole.begin(), whole.begin() + length});
        EXPECT_CODE(answer.error, kReceiveFailed) << length << " bytes";
        EXPECT_TRUE(answer.address.IsEmpty());
    }
}

TEST(SsoPipeClient, DamagedReplyIsNeverASuccess) {
    Bytes halfARefusal = Common::Error::Serialize(Common::Error(5, "Go away, whoever you are.", Common::Here()));
    // The record's length prefix will say 20, so the reply arrives complete and the fault shows
    // only when the error inside is decoded. It must not pass for the refusal with code 5 either.
    halfARefusal.resize(20);
    Bytes wrongFamily = BytesOf(Address::LoopbackIPv6(9850));
    // Sixteen bytes is the right size for IPv4, but the family field still says IPv6, so checking
    // the size alone would let this through.
    wrongFamily.resize(16);

    const std::pair<const char*, Bytes> cases[] = {{"half a refusal", Reply(halfARefusal)},
                                                   {"unknown version", Reply({0x7F})},
                                                   {"empty outcome", Reply({})},
                                                   {"absurd length", {0xFF, 0xFF, 0xFF, 0xFF}},
                                                   {"address of zeros", Reply(kSuccess, Bytes(16))},
                                                   {"family of another size", Reply(kSuccess, wrongFamily)}};
    for (const auto& [name, reply] : cases) {
        const Common::Error error = AnswerTo(reply).error;
        EXPECT_CODE(error, kReceiveFailed) << name;
        EXPECT_CODE(error.Cause(), Common::kPosixErrorCode) << name;
    }
}

TEST(SsoPipeClient, MissingPipeIsReportedNotThrown) {
    const Testing::TempDir dir;
    // With no server at the path, the failure comes back in the result's error field, under a
    // different code from that of a reply that can't be read.
    EXPECT_CODE(SsoPipeClient::GetTicket(dir / "none", Security::GetProcessToken(Common::Here())).error, 0x3043D);
}

}  // namespace
}  // namespace Corvalux
