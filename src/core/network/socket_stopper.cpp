#include "core/network/socket_stopper.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>

#include <corvalux/base/error.h>
#include <corvalux/core/network/error_codes.h>

#include "base/trace.h"

namespace Network {
namespace {

constexpr int kForever = -1;
constexpr std::uint32_t kTraceCategory = 1;

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

}  // namespace

SocketStopper::SocketStopper() : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!event_) {
        const int cause = errno;
        throw Common::Error(kCannotCreateStopper, Common::Here()).WithErrno(cause);
    }
}

// The request is set before the wake-up, which the waiter reads before the request.
void SocketStopper::Stop() {
    requested_ = true;
    eventfd_write(event_.Get(), 1);
}

void SocketStopper::Wake() {
    requested_ = false;
    eventfd_write(event_.Get(), 1);
}

bool SocketStopper::Take() {
    eventfd_t wakeUps = 0;
    eventfd_read(event_.Get(), &wakeUps);
    return requested_.exchange(false);
}

SocketStopperPair::SocketStopperPair(std::shared_ptr<const WaitLimit> limit) : limit_(std::move(limit)) {}

void SocketStopperPair::Stop() {
    writeStopper_.Stop();
    readStopper_.Stop();
}

void SocketStopperPair::Break() {
    broken_ = true;
    writeStopper_.Wake();
    readStopper_.Wake();
}

bool SocketStopperPair::Wait(int socket, WaitMode mode) {
    // Once the pair is broken nothing more is written, not even to a socket that is ready.
    const auto refused = [&] { return mode == WaitMode::Write && broken_; };
    Outcome outcome = Outcome::Again;
    while (outcome == Outcome::Again && !refused()) {
        outcome = PollOnce(socket, mode);
    }
    if (outcome == Outcome::Again || (outcome == Outcome::Ready && refused())) {
        errno = EPIPE;
        return false;
    }

    if (outcome == Outcome::Stopped) {
        errno = ECANCELED;
    } else if (outcome == Outcome::TimedOut) {
        errno = ETIMEDOUT;
    } else if (outcome == Outcome::Failed) {
        Common::TraceAssertReport(kTraceCategory, 0, kPollFailed, "poll() failed.");
        Break();
    }
    return outcome == Outcome::Ready;
}

SocketStopperPair::Outcome SocketStopperPair::PollOnce(int socket, WaitMode mode) {
    SocketStopper& stopper = mode == WaitMode::Read ? readStopper_ : writeStopper_;
    const bool limited = limit_ && !limit_->lifted;
    pollfd entries[] = {
        {stopper.Descriptor(), POLLIN, 0},
        {limited && limit_->interrupt ? limit_->interrupt->Descriptor() : -1, POLLIN, 0},
        {socket, static_cast<short>(mode == WaitMode::Read ? POLLIN : POLLOUT), 0},
    };
    const auto& [stopped, interrupted, ready] = entries;

    if (poll(entries, std::size(entries), limited ? MillisecondsUntil(limit_->deadline) : kForever) < 0) {
        return errno == EINTR ? Outcome::Again : Outcome::Failed;
    }
    if (stopped.revents != 0) {
        if (stopper.Take()) {
            return Outcome::Stopped;
        }
        // Woken without a request, by Break: the wait looks again, with what is left of its time.
        return ready.revents != 0 ? Outcome::Ready : Outcome::Again;
    }
    if (!limited || limit_->lifted) {
        return ready.revents != 0 ? Outcome::Ready : Outcome::Again;
    }
    if (interrupted.revents != 0) {
        return Outcome::Stopped;
    }
    // A ready socket keeps nobody waiting, so a client does not pay for the time that its handler took.
    return ready.revents != 0 ? Outcome::Ready : Outcome::TimedOut;
}

}  // namespace Network
