/*
 * Tests how many remote calls one connection may have running, and the registry settings that
 * change its bounds. The connection tests make the server's method wait in a Gate, so that calls
 * pile up there while the test counts them or ends the client's output. A test has to open the
 * gate before it awaits a held call, which cannot end until then. The settings are tested in a
 * child process with an /etc of its own.
 */
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <corvalux/core/registry/registry.h>

#include "ipc/server/call_bounds_setting.h"
#include "ipc/server/running_server.h"
#include "ipc/transport/call_load.h"
#include "support/private_etc.h"
#include "support/process.h"
#include "support/usage.h"

namespace Corvalux {
namespace {

using namespace Testing;
using ConnectionBounds = RunningServer;

/// Holds every call that reaches the method until it is opened, and counts those that it holds.
class Gate {
public:
    std::string Pass() {
        std::unique_lock lock(mutex_);
        // Counts the call before it waits. Held calls and WaitUntilHeld share changed_, so
        // notify_one could wake another held call instead of the test.
        most_ = std::max(most_, ++held_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --held_;
        return "reply";
    }
    void WaitUntilHeld(std::size_t count) {
        std::unique_lock lock(mutex_);
        // held_ falls again once the gate is open, so wait here before Open, or the count may
        // never be seen.
        changed_.wait(lock, [&] { return held_ >= count; });
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        // Stays set: later calls pass straight through, though they still count towards Most.
        open_ = true;
        changed_.notify_all();
    }
    std::size_t Held() {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    std::size_t Most() {
        const std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::size_t held_ = 0;
    std::size_t most_ = 0;
};

TEST_F(ConnectionBounds, OneConnectionRunsNoMoreCallsThanItsBoundAndIsServedWhenTheyEnd) {
    constexpr std::size_t kBound = Libevent::CallBounds::kDefaultCalls;
    // 64 more than may run at once, so some have to wait until others end.
    constexpr std::size_t kCalls = kBound + 64;
    Gate gate;
    method = [&gate] { return gate.Pass(); };
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    const std::int64_t threadsBefore = ThreadsOf(getpid());

    std::vector<Imp::Message> calls;
    for (std::size_t i = 0; i < kCalls; ++i) {
        calls.push_back(client.PostMethod());
    }
    gate.WaitUntilHeld(kBound);
    // Once nothing moves any more, the loop has stopped reading rather than merely fallen behind.
    ASSERT_TRUE(ComesToRest(getpid()));
    EXPECT_EQ(gate.Held(), kBound);
    // Leaves room for one thread to each running call and 16 others; a thread for each of the 64
    // waiting calls as well would exceed it.
    EXPECT_LE(ThreadsOf(getpid()) - threadsBefore, static_cast<std::int64_t>(kBound + 16));

    gate.Open();
    for (const Imp::Message& call : calls) {
        EXPECT_OK(client.Await(call));
    }
    EXPECT_EQ(client.replies.size(), kCalls);
    // Checked last, since calls that start while others leave the gate could also break the bound.
    EXPECT_EQ(gate.Most(), kBound);
}

TEST_F(ConnectionBounds, CallFollowedByAHalfCloseGetsItsReplyAndStatus) {
    Gate gate;
    method = [&gate] { return gate.Pass(); };
    Start();
    Client client = Connect();
    ASSERT_OK(client.LogIn(u"root"));
    EXPECT_EQ(host.events.Take(), Started(session));

    const Imp::Message call = client.PostMethod();
    gate.WaitUntilHeld(1);
    client.Peer().EndOutput();
    // No more requests can come, so the session ends at once; the call is told of that and runs on.
    EXPECT_EQ(host.events.Take(), Closed(session));

    gate.Open();
    EXPECT_OK(client.Await(call));
    ASSERT_EQ(client.replies.size(), 1U);
    EXPECT_EQ(client.replies[0].BodyText(), "reply");
    EXPECT_TRUE(client.IsClosedByServer());
}

// A failed ASSERT leaves only this helper, not its caller; HasFailure still reports it at the end
// of the child.
void SetServerSetting(const char16_t* name, const Common::RegValue::Data& data) {
    std::unique_ptr<Common::RegKey> key;
    std::unique_ptr<Common::RegValue> value;
    ASSERT_OK(Registry::OpenPredefinedKey(key, Registry::kLocalMachine, 0));
    ASSERT_OK(key->CreateSubkey(kServerSettingsKey, key));
    ASSERT_OK(key->CreateValue(name, value));
    ASSERT_OK(value->SetValue(data));
}

TEST(CallBoundsSetting, MachineSettingReplacesEachDefaultThatItSetsAbove0) {
    using Bounds = Libevent::CallBounds;
    const TempDir etc;
    Process child([&] {
        if (!MountOverEtc(etc.Path())) {
            return kNoPrivateEtc;
        }
        EXPECT_EQ(ReadCallBounds().calls, Bounds::kDefaultCalls);
        EXPECT_EQ(ReadCallBounds().bytes, Bounds::kDefaultBytes);
        SetServerSetting(kMaxCallsSetting, 7U);
        SetServerSetting(kMaxCallBytesSetting, 0U);
        EXPECT_EQ(ReadCallBounds().calls, 7U);
        EXPECT_EQ(ReadCallBounds().bytes, Bounds::kDefaultBytes);
        // A string is not taken as a number: the default stays, not 4096.
        SetServerSetting(kMaxCallBytesSetting, u"4096");
        EXPECT_EQ(ReadCallBounds().bytes, Bounds::kDefaultBytes);
        SetServerSetting(kMaxCallBytesSetting, 4096U);
        EXPECT_EQ(ReadCallBounds().bytes, 4096U);
        // Failures recorded in the child do not reach the parent's test, so the exit code carries
        // them over.
        return HasFailure() ? 1 : 0;
    });
    const std::string failures = child.ReadAll();
    const int exitCode = child.Wait();
    if (exitCode == kNoPrivateEtc) {
        GTEST_SKIP() << "needs a mount namespace, to have an /etc of its own";
    }
    EXPECT_EQ(exitCode, 0) << failures;
}

}  // namespace
}  // namespace Corvalux
