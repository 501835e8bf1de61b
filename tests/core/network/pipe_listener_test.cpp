#include "core/network/pipe_listener.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <corvalux/base/thread.h>

#include "core/network/address.h"
#include "core/network/create_socket.h"
#include "core/network/pipe_records.h"
#include "support/errors.h"
#include "support/inbox.h"
#include "support/temp_dir.h"

namespace Network {
namespace {

using namespace std::chrono_literals;
using Common::Bytes;
using Testing::Thrown;

constexpr auto kNoTimeLimit = 1h;

void Echo(std::unique_ptr<Pipe>& pipe) {
    Bytes record;
    ReceiveOverNamedPipe(*pipe, record);
    SendOverNamedPipe(*pipe, record);
}

bool Echoes(Pipe& pipe) {
    Bytes reply;
    const Common::Error error = Thrown([&] {
        SendOverNamedPipe(pipe, Bytes{1, 2, 3});
        ReceiveOverNamedPipe(pipe, reply);
    });
    return !error && reply == Bytes{1, 2, 3};
}

bool IsDisconnected(Pipe& pipe) {
    char byte = 0;
    return pipe.Read(&byte, 1) == 0;
}

class PipeListenerTest : public testing::Test, public PipeHandler {
protected:
    void Listen(std::chrono::milliseconds timeLimit = kNoTimeLimit) {
        listener = CreatePipeListener(path, this, timeLimit);
        listener->BeginListen();
    }

    void TearDown() override { listener.reset(); }

    std::unique_ptr<Pipe> Connect(std::uint32_t tag = 2) const { return ConnectToNamedPipe(path, tag); }

    void ConnectWithoutTag(int socket) const {
        const auto address = Socket::Address::FromPath(path);
        ASSERT_EQ(connect(socket, address.Get(), address.Length()), 0);
    }

    void ConnectionEstablished(std::unique_ptr<Pipe>& pipe) override { serve(pipe); }
    void OnError(const Common::Error& error) override { errors.Put(error); }

    Testing::TempDir folder;
    const std::string path = folder / "pipe";
    std::function<void(std::unique_ptr<Pipe>&)> serve = Echo;
    Testing::Inbox<Common::Error> errors;
    std::unique_ptr<PipeListener> listener;
};

TEST_F(PipeListenerTest, ReplacesAStaleFileAndServesUntilStopped) {
    Testing::WriteFile(path, "left over");
    Listen();
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode, S_IFSOCK | 0770U);

    const auto client = Connect();
    EXPECT_TRUE(Echoes(*client));
    EXPECT_TRUE(IsDisconnected(*client));

    listener->StopListen();
    listener->StopListen();
    EXPECT_CODE(Thrown([&] { Connect(); }), 0x3043D);

    listener->BeginListen();
    EXPECT_TRUE(Echoes(*Connect()));
}

TEST_F(PipeListenerTest, SocketTakesItsNameOnlyOnceItHasItsMode) {
    const mode_t usualMask = umask(0);
    const Common::UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(inotify_add_watch(watch.Get(), folder.Path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB), 0);
    Listen();
    umask(usualMask);

    std::vector<std::uint32_t> atTheName;
    alignas(inotify_event) char events[4096];
    for (ssize_t length = 0; (length = read(watch.Get(), events, sizeof events)) > 0;) {
        for (const char* at = events; at < events + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len != 0 && std::string(event->name) == "pipe") {
                atTheName.push_back(event->mask);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    EXPECT_EQ(atTheName, std::vector<std::uint32_t>{IN_MOVED_TO});
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode, S_IFSOCK | 0770U);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        entries.push_back(entry.path().filename());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"pipe"});
    EXPECT_TRUE(Echoes(*Connect()));
}

TEST_F(PipeListenerTest, WrongTagNeverReachesTheHandler) {
    Listen();
    EXPECT_FALSE(Echoes(*Connect(3)));
    ConnectWithoutTag(Socket::CreateSocket(AF_UNIX, SOCK_STREAM, 0).Get());
    EXPECT_TRUE(Echoes(*Connect()));
    EXPECT_TRUE(errors.IsEmpty());
}

TEST_F(PipeListenerTest, HandlersFailureIsReportedAndListeningGoesOn) {
    Listen();
    Connect();
    EXPECT_CODE(errors.Take(), 0x30420);
    EXPECT_TRUE(Echoes(*Connect()));
}

TEST_F(PipeListenerTest, SilentClientsHoldUpOthersOnlyForTheirTime) {
    Listen(50ms);
    const Common::UniqueFd withoutTag = Socket::CreateSocket(AF_UNIX, SOCK_STREAM, 0);
    ConnectWithoutTag(withoutTag.Get());
    const auto withoutRecord = Connect();
    EXPECT_TRUE(IsDisconnected(*withoutRecord));

    // On a busy machine an honest client may overrun so short a limit too.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        served = Echoes(*Connect());
    }
    EXPECT_TRUE(served);
}

TEST_F(PipeListenerTest, StopListenInterruptsEveryClientBeingServed) {
    Testing::Inbox<bool> serving;
    serve = [&](std::unique_ptr<Pipe>& pipe) {
        serving.Put(true);
        // However often a handler tries again.
        EXPECT_TRUE(IsDisconnected(*pipe));
        EXPECT_TRUE(IsDisconnected(*pipe));
    };
    Listen();
    const auto silent = Connect();
    const auto alsoSilent = Connect();
    serving.Take();
    serving.Take();

    listener->StopListen();
    EXPECT_TRUE(IsDisconnected(*silent));
    EXPECT_TRUE(IsDisconnected(*alsoSilent));
    EXPECT_TRUE(serving.IsEmpty());
}

TEST_F(PipeListenerTest, PipeThatTheHandlerKeepsOutlivesTheListener) {
    Testing::Inbox<std::unique_ptr<Pipe>> kept;
    serve = [&](std::unique_ptr<Pipe>& pipe) { kept.Put(std::move(pipe)); };
    Listen();
    const auto client = Connect();
    std::unique_ptr<Pipe> pipe = kept.Take();
    listener.reset();

    SendOverNamedPipe(*client, Bytes{1});
    EXPECT_OK(Thrown([&] { Echo(pipe); }));
}

TEST_F(PipeListenerTest, RunningOutOfDescriptorsDoesNotEndListening) {
    Listen();
    ASSERT_TRUE(Echoes(*Connect()));
    Common::UniqueFd socket = Socket::CreateSocket(AF_UNIX, SOCK_STREAM, 0);

    rlimit usual{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
    // poll() refuses more entries than this limit.
    const rlimit exhausted{3, usual.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    ConnectWithoutTag(socket.Get());
    // A failed accept() shows nowhere. If it has not happened by now, the test merely proves less.
    Common::Sleep(20);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);

    socket.Reset();
    EXPECT_TRUE(Echoes(*Connect()));
}

TEST_F(PipeListenerTest, FailuresNameThePipe) {
    const std::string tooLong(108 - std::strlen("/var/run/"), 'p');
    const std::string orphan = folder / "missing/pipe";
    const auto connect = [](const std::string& name) { return Thrown([&] { ConnectToNamedPipe(name, 2); }); };
    const auto listen = [&](const std::string& name) {
        return Thrown([&] { CreatePipeListener(name, this)->BeginListen(); });
    };
    const struct {
        Common::Error error;
        std::uint32_t code;
        std::string path;
        std::uint32_t cause;
    } cases[] = {
        {connect(tooLong), 0x3043C, "/var/run/" + tooLong, 0},
        {listen(tooLong), 0x3043C, "/var/run/" + tooLong, 0},
        {connect(orphan), 0x3043D, orphan, Common::kPosixErrorCode},
        {listen(orphan), 0x3043C, orphan, Common::kPosixErrorCode},
    };
    for (const auto& expected : cases) {
        ASSERT_CODE(expected.error, expected.code);
        EXPECT_EQ(expected.error.Head()->GetFieldNames(), "pipeName,$module");
        EXPECT_EQ(expected.error.Head()->GetAnsiString("pipeName"), expected.path);
        EXPECT_CODE(expected.error.Cause(), expected.cause);
    }
}

}  // namespace
}  // namespace Network
