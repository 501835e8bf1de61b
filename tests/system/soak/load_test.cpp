#include <array>
#include <atomic>
#include <mutex>
#include <random>

#include "system/soak/trial.h"

namespace Soak {
namespace {

using namespace Example;
using Load = Trial;

std::u16string TextOf(int number) {
    return Common::Widen(std::to_string(number));
}

TEST_F(Load, ManyConnectionsEachGetTheirOwnReplies) {
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 5;
    const int count = Size(48, 10'000);
    const Baseline client(getpid());
    const Baseline server(ServerId());
    std::vector<std::unique_ptr<Binding::AccessPoint>> connections(count);
    const auto forEach = [&](const std::function<void(int)>& work) {
        InParallel(kThreads, [&](int first) {
            for (int i = first; i < count && !HasFailure(); i += kThreads) {
                work(i);
            }
        });
    };

    Clock::time_point start = Clock::now();
    forEach([&](int i) { connections[i] = ConnectBy(i); });
    ASSERT_FALSE(HasFailure());
    Report("connections, a third of them TLS", count);
    Report("ms to log them in", MillisecondsSince(start));
    EXPECT_GE(Testing::DescriptorsOf(ServerId()), server.Descriptors() + count);

    start = Clock::now();
    for (int round = 0; round < kCallsEach; ++round) {
        forEach([&](int i) { EXPECT_EQ(Echo(*connections[i], TextOf(round * count + i)), TextOf(round * count + i)); });
    }
    Report("calls", kCallsEach * count);
    Report("ms for the calls", MillisecondsSince(start));
    Report("KiB more in the server", server.GrownKib());

    connections.clear();
    EXPECT_TRUE(server.IsRegained());
    EXPECT_TRUE(client.IsRegained());
}

/// A connection that several threads use, and that any of them may replace under the others' calls.
struct SharedConnection {
    std::mutex mutex;
    std::unique_ptr<Binding::AccessPoint> accessPoint;
    std::atomic<int> generation = 0;
};

/// One call, which remembers all that it is told.
class Call final : public JobManagement::JobHandler {
public:
    /// Echoes the text. Without one it waits until it is cancelled.
    Call(SharedConnection& connection, std::u16string text) : connection_(connection), text_(std::move(text)) {
        const std::lock_guard lock(connection.mutex);
        generation_ = connection.generation;
        const auto write = [this](Serialization::Serializer& arguments) { arguments.Write("Text", text_); };
        const auto read = [this](Serialization::Deserializer& results) { results.Read("Text", reply_); };
        job_ = text_.empty() ? MakeWaitJob(*connection.accessPoint, kAnHourMs)
                             : MakeJob(*connection.accessPoint, Method::Echo, write, read);
    }

    Common::Error Run(bool cancel) {
        Check(job_->Start(this));
        if (cancel) {
            job_->Cancel();
        }
        Common::Error result = results_.Take();
        finishes_.Take();
        if (!result) {
            EXPECT_EQ(reply_, text_);
        } else if (connection_.generation == generation_) {
            EXPECT_TRUE(cancel && result.Code() == Errors::ActivityCanceled.code) << Common::Describe(result);
        }
        return result;
    }

    bool HasEndedAgain() const { return !results_.IsEmpty() || !finishes_.IsEmpty(); }

    void OnSuccess() override { results_.Put(Common::Success); }
    void OnFailure(const Common::Error& error) override { results_.Put(error); }
    void OnFinished() override { finishes_.Put(true); }

private:
    SharedConnection& connection_;
    const std::u16string text_;
    int generation_ = 0;
    std::u16string reply_;
    Testing::Inbox<Common::Error> results_;
    Testing::Inbox<bool> finishes_;
    /// Goes first, and so detaches this handler.
    std::unique_ptr<JobManagement::Job> job_;
};

class Churn : public Trial {
protected:
    void MakeCalls(int count) {
        const int threads = Size(16, 64);
        const int end = next_ + count;
        InParallel(threads, [&](int index) {
            std::mt19937 random(end + index);
            // A call is kept while the next one runs, to give a second ending time to show.
            std::unique_ptr<Call> previous;
            for (int number = 0; (number = next_++) < end && !HasFailure();) {
                std::unique_ptr<Call> call = MakeCall(number, random);
                EXPECT_FALSE(previous && previous->HasEndedAgain());
                previous = std::move(call);
            }
        });
        next_ = end;
    }

    void Reconnect(SharedConnection& connection) {
        std::unique_ptr<Binding::AccessPoint> replaced = ConnectBy(connects_++);
        const std::lock_guard lock(connection.mutex);
        ++connection.generation;
        replaced.swap(connection.accessPoint);
    }

    std::array<SharedConnection, 8> connections_;
    std::atomic<int> connects_ = 0;
    std::atomic<int> answered_ = 0;
    std::atomic<int> cancelled_ = 0;
    std::atomic<int> cutOff_ = 0;

private:
    std::unique_ptr<Call> MakeCall(int number, std::mt19937& random) {
        const auto oneIn = [&](unsigned chances) { return random() % chances == 0; };
        const std::size_t index = random() % connections_.size();
        // The first connection lasts, so that what a session gathers would show.
        if (index != 0 && oneIn(200)) {
            Reconnect(connections_[index]);
        }
        const bool cancel = oneIn(10);
        auto call = std::make_unique<Call>(connections_[index], cancel && oneIn(2) ? u"" : TextOf(number));
        const Common::Error result = call->Run(cancel);
        ++(!result ? answered_ : result.Code() == Errors::ActivityCanceled.code ? cancelled_ : cutOff_);
        return call;
    }

    std::atomic<int> next_ = 0;
};

TEST_F(Churn, CallsEndExactlyOnceAmidCancelsAndDisconnects) {
    constexpr std::int64_t kFlatKib = 16 * kKibPerMib;
    const int calls = Size(1'000, 1'000'000);
    const Baseline server(ServerId());
    for (SharedConnection& connection : connections_) {
        Reconnect(connection);
    }

    const Clock::time_point start = Clock::now();
    MakeCalls(calls / 5);
    const Baseline warmServer(ServerId());
    const Baseline warmClient(getpid());
    MakeCalls(calls - calls / 5);

    Report("calls answered", answered_);
    Report("calls cancelled", cancelled_);
    Report("calls cut off by a disconnect", cutOff_);
    Report("connections", connects_);
    Report("ms", MillisecondsSince(start));
    EXPECT_EQ(answered_ + cancelled_ + cutOff_, calls);
    ExpectGrowthWithin("in the server after the first fifth", warmServer.GrownKib(), kFlatKib);
    ExpectGrowthWithin("in the client after the first fifth", warmClient.GrownKib(), kFlatKib);

    for (SharedConnection& connection : connections_) {
        connection.accessPoint.reset();
    }
    EXPECT_TRUE(server.IsRegained());
}

}  // namespace
}  // namespace Soak
