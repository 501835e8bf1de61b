#include "core/network/pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>
#include <thread>

#include <gmock/gmock.h>

#include "core/network/object_message.h"
#include "core/network/pipe_records.h"
#include "core/network/socket_pipe.h"
#include "support/errors.h"
#include "support/process.h"

namespace Network {
namespace {

using Common::Bytes;
using testing::ElementsAre;
using Testing::Thrown;

constexpr std::uint32_t kSendFailed = 0x3041F;
constexpr std::uint32_t kReceiveFailed = 0x30420;

/// A descriptor to pass around, which tells when its last copy has been closed.
class WatchedDescriptor {
public:
    WatchedDescriptor() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_NONBLOCK), 0);
        watch_.Reset(ends[0]);
        passed_.Reset(ends[1]);
    }

    int Get() const { return passed_.Get(); }

    bool HasOtherCopies() {
        passed_.Reset();
        char byte = 0;
        return read(watch_.Get(), &byte, 1) != 0;
    }

private:
    Common::UniqueFd watch_;
    Common::UniqueFd passed_;
};

class PipeTest : public testing::Test {
protected:
    PipeTest() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ours = MakePipe(Common::UniqueFd(ends[0]));
        theirs = MakePipe(Common::UniqueFd(ends[1]));
        theirSocket = ends[1];
    }

    void TheySend(const Bytes& bytes) { ASSERT_TRUE(theirs->Write(bytes.data(), bytes.size())); }

    // Unlike SendObject, this waits for no acknowledgement.
    void TheySendDescriptors(const std::vector<int>& descriptors) {
        ObjectMessage message(PipeObject::Descriptors, descriptors.size() * sizeof(int));
        message.Store(descriptors.data());
        ASSERT_EQ(sendmsg(theirSocket, message.Header(), 0), 1);
    }

    Common::Error ReceiveCredentials() {
        return Thrown([&] { ReceiveOverNamedPipe(*ours, credentials); });
    }

    std::unique_ptr<Pipe> ours;
    std::unique_ptr<Pipe> theirs;
    int theirSocket = -1;
    std::uint8_t byte = 0;
    ucred credentials{};
};

TEST_F(PipeTest, RecordIsItsLengthAndItsBytes) {
    SendOverNamedPipe(*ours, Bytes{7, 8, 9});
    Bytes wire(7);
    ASSERT_EQ(theirs->Read(wire.data(), wire.size()), wire.size());
    EXPECT_THAT(wire, ElementsAre(3, 0, 0, 0, 7, 8, 9));

    TheySend({0, 0, 0, 0});
    ReceiveOverNamedPipe(*ours, wire);
    EXPECT_THAT(wire, ElementsAre());
    EXPECT_CODE(Thrown([&] { SendOverNamedPipe(*ours, Bytes()); }), kSendFailed);
}

TEST_F(PipeTest, RecordOfOneMebibyteArrivesAndALongerOneIsRefusedBeforeAllocating) {
    Bytes sent(1024 * 1024);
    std::iota(sent.begin(), sent.end(), 0);
    std::thread sender([&] { SendOverNamedPipe(*theirs, sent); });
    Bytes received;
    ReceiveOverNamedPipe(*ours, received);
    sender.join();
    EXPECT_TRUE(received == sent);

    TheySend({0x01, 0x00, 0x10, 0x00});
    Bytes refused;
    EXPECT_CODE(Thrown([&] { ReceiveOverNamedPipe(*ours, refused); }), kReceiveFailed);
    EXPECT_EQ(refused.capacity(), 0U);
}

TEST_F(PipeTest, ShortReadGivesNothingAndBreaksThePipe) {
    TheySend({1, 2});
    shutdown(theirSocket, SHUT_WR);
    std::uint32_t number = 0;
    EXPECT_EQ(ours->Read(&number, sizeof number), 0U);
    EXPECT_FALSE(ours->Write(&byte, 1));
}

TEST_F(PipeTest, WritingToAPeerThatLeftRaisesNoSignal) {
    theirs.reset();
    EXPECT_FALSE(ours->Write(&byte, 1));
}

TEST_F(PipeTest, StopFailsOneReadAndOneWriteEvenIfTheyAreReady) {
    TheySend({42});
    ours->Stop();
    ours->Stop();
    EXPECT_EQ(ours->Read(&byte, 1), 0U);
    EXPECT_FALSE(ours->Write(&byte, 1));

    EXPECT_EQ(ours->Read(&byte, 1), 1U);
    EXPECT_EQ(byte, 42);
    EXPECT_TRUE(ours->Write(&byte, 1));
}

TEST_F(PipeTest, CloseEndsBlockedTransfersAndRefusesWrites) {
    const Bytes moreThanFits(8 * 1024 * 1024);
    std::thread writer([&] { EXPECT_FALSE(ours->Write(moreThanFits.data(), moreThanFits.size())); });
    std::thread reader([&] { EXPECT_EQ(ours->Read(&byte, 1), 0U); });
    std::uint8_t first = 0;
    EXPECT_EQ(theirs->Read(&first, 1), 1U);
    ours->Close();
    writer.join();
    reader.join();

    EXPECT_FALSE(ours->Write(&byte, 1));
    EXPECT_CODE(Thrown([&] { SendOverNamedPipe(*ours, ucred{getpid(), getuid(), getgid()}); }), kSendFailed);
}

TEST_F(PipeTest, DetachedSocketOutlivesThePipe) {
    const SocketDescriptor socket = ours->DetachSocket();
    EXPECT_EQ(ours->Read(&byte, 1), 0U);
    ours.reset();
    TheySend({5});
    EXPECT_EQ(read(socket.Get(), &byte, 1), 1);
}

TEST_F(PipeTest, CredentialsNameTheSender) {
    SendOverNamedPipe(*theirs, ucred{getpid(), getuid(), getgid()});
    ASSERT_OK(ReceiveCredentials());
    EXPECT_EQ(credentials.pid, getpid());
    EXPECT_EQ(credentials.uid, getuid());
    EXPECT_EQ(credentials.gid, getgid());
}

TEST_F(PipeTest, CredentialsMustNameTheAccountThatMadeTheConnection) {
    SKIP_UNLESS_ROOT("to become another user");
    // Root made both ends. The kernel lets nobody claim to be nobody, but not root; the receiver believes neither.
    Testing::Process sender([&] {
        Testing::BecomeNobody();
        SendOverNamedPipe(*theirs, ucred{getpid(), getuid(), getgid()});
        const Common::Error forged = Thrown([&] { SendOverNamedPipe(*theirs, ucred{getpid(), 0, 0}); });
        return forged.Code() == kSendFailed && forged.Cause().Head()->GetNumber("code") == EPERM ? 0 : 1;
    });
    const Common::Error refused = ReceiveCredentials();
    EXPECT_CODE(refused, kReceiveFailed);
    EXPECT_EQ(refused.Cause().Head()->GetNumber("code"), EPERM);
    EXPECT_FALSE(ours->Write(&byte, 1));
    EXPECT_EQ(sender.Wait(), 0);
}

TEST_F(PipeTest, ByteWithoutCredentialsIsRefused) {
    TheySend({0});
    EXPECT_CODE(ReceiveCredentials(), kReceiveFailed);
}

TEST_F(PipeTest, DescriptorIsPassedAndAcknowledged) {
    WatchedDescriptor watched;
    const int sent = watched.Get();
    std::thread sender([&] { EXPECT_TRUE(theirs->SendObject(PipeObject::Descriptors, &sent, sizeof sent)); });
    int received = -1;
    EXPECT_TRUE(ours->ReceiveObject(PipeObject::Descriptors, &received, sizeof received));
    sender.join();

    const Common::UniqueFd owner(received);
    EXPECT_EQ(fcntl(received, F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(watched.HasOtherCopies());
}

TEST_F(PipeTest, DescriptorsThatArriveUnaskedAreClosed) {
    WatchedDescriptor watched;
    TheySendDescriptors({watched.Get()});
    EXPECT_EQ(ours->Read(&byte, 1), 1U);

    TheySendDescriptors({watched.Get()});
    EXPECT_CODE(ReceiveCredentials(), kReceiveFailed);

    TheySendDescriptors({watched.Get(), watched.Get()});
    int onlyOne = -1;
    EXPECT_FALSE(ours->ReceiveObject(PipeObject::Descriptors, &onlyOne, sizeof onlyOne));

    EXPECT_FALSE(watched.HasOtherCopies());
}

}  // namespace
}  // namespace Network
