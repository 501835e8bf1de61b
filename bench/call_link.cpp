/*
 * Makes echo calls over one connection, and ends the process if a call fails or brings back
 * another text. A single call blocks its caller. A stream goes on either from the handler of each
 * finished job or from threads that block on one call at a time. Both streams return by destroying
 * their chains or threads, which waits for the last call of each.
 */
#include "call_link.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/client.h"
#include "meter.h"

namespace Bench {
namespace {

// Both arguments are captured by reference, so they must outlive the returned function. The lock
// lets `again` be something that is not thread-safe, such as Meter::Count.
std::function<bool()> Locked(std::mutex& mutex, const std::function<bool()>& again) {
    return [&mutex, &again] {
        const std::lock_guard lock(mutex);
        return again();
    };
}

std::unique_ptr<JobManagement::Job> MakeEcho(Binding::AccessPoint& server, const std::u16string& text,
                                             std::u16string& echoed) {
    // The job keeps references to `text` and `echoed`, so both must live until it has finished.
    return Example::MakeJob(
        server, Example::Method::Echo, [&text](Serialization::Serializer& arguments) { arguments.Write("Text", text); },
        [&echoed](Serialization::Deserializer& results) { results.Read("Text", echoed); });
}

/// Calls that follow one another, each started by the handler of the one before.
class Chain final : JobManagement::JobHandler {
public:
    Chain(Binding::AccessPoint& server, const std::u16string& text, std::function<bool()> again)
        : server_(server), text_(text), again_(std::move(again)) {
        StartNext();
    }
    // Without the wait, the job and the strings would be destroyed while a call still uses them.
    ~Chain() override { over_.Wait(); }

private:
    void StartNext() {
        // Otherwise the text of the call before could pass the check in OnSuccess.
        echoed_.clear();
        job_ = MakeEcho(server_, text_, echoed_);
        Require(job_->Start(this));
    }

    void OnSuccess() override { Require(echoed_ == text_, "a result is wrong."); }
    void OnFailure(const Common::Error& error) override { Require(error); }
    // Once over_ is set the destructor may go on, so nothing may touch the object after that.
    void OnFinished() override { again_() ? StartNext() : over_.Set(); }

    Binding::AccessPoint& server_;
    const std::u16string& text_;
    const std::function<bool()> again_;
    std::u16string echoed_;
    Common::Event over_{/*manualReset=*/true, /*initiallySignalled=*/false};
    std::unique_ptr<JobManagement::Job> job_;
};

}  // namespace

CallLink::CallLink(const Corvalux::ConnectSettings& settings, std::u16string text)
    : text_(std::move(text)), server_(Example::Connect(settings)) {}

void CallLink::Call() const {
    std::u16string echoed;
    Require(MakeEcho(*server_, text_, echoed)->Run(nullptr));
    Require(echoed == text_, "a result is wrong.");
}

void CallLink::StreamFromHandlers(std::size_t depth, const std::function<bool()>& again) const {
    std::mutex mutex;
    // A deque builds each chain in place and never moves it, as its job holds its address. It is
    // destroyed before the mutex, which the chains lock until they end.
    std::deque<Chain> chains;
    for (std::size_t i = 0; i < depth; ++i) {
        chains.emplace_back(*server_, text_, Locked(mutex, again));
    }
}

void CallLink::StreamFromThreads(std::size_t depth, const std::function<bool()>& again) const {
    std::mutex mutex;
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < depth; ++i) {
        callers.emplace_back([this, goesOn = Locked(mutex, again)] {
            do {
                Call();
            } while (goesOn());
        });
    }
}

}  // namespace Bench
