#include "ipc/client/connect_race.h"

#include <utility>

#include "ipc/transport/io_base.h"

namespace Corvalux {

void ConnectRace::Report(const SocketInfo& socket, const Common::Error& error) {
    Common::Error failure;
    const Outcome outcome = Record(error, failure);
    if (outcome != Outcome::Won && socket.node != 0) {
        socket.io->FreeNode(socket.node);
    }
    switch (outcome) {
    case Outcome::Won:
        std::exchange(decided_, nullptr)(socket, Common::Success);
        break;
    case Outcome::Lost:
        std::exchange(decided_, nullptr)(SocketInfo(), failure);
        break;
    case Outcome::Late:
    case Outcome::Undecided:
        break;
    }
}

ConnectRace::Outcome ConnectRace::Record(const Common::Error& error, Common::Error& failure) {
    const Common::MutexLock lock(mutex_);
    --outstanding_;
    if (phase_ == Phase::Decided) {
        return Outcome::Late;
    }
    if (error) {
        lastFailure_ = error;
    }
    if (!error || outstanding_ == 0) {
        phase_ = Phase::Decided;
    }
    if (!error) {
        return Outcome::Won;
    }
    if (outstanding_ == 0) {
        failure = lastFailure_;
        return Outcome::Lost;
    }
    return Outcome::Undecided;
}

}  // namespace Corvalux
