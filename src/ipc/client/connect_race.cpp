#include "ipc/client/connect_race.h"

#include "ipc/transport/io_base.h"

namespace Corvalux {

void ConnectRace::Report(const SocketInfo& socket, const Common::Error& error) {
    if (!Record(socket, error) && socket.node != 0) {
        socket.io->FreeNode(socket.node);
    }
}

bool ConnectRace::Record(const SocketInfo& socket, const Common::Error& error) {
    const Common::MutexLock lock(mutex_);
    --outstanding_;
    const bool wins = !error && winner_.node == 0;
    if (wins) {
        winner_ = socket;
    } else if (error) {
        lastFailure_ = error;
    }
    if (wins || outstanding_ == 0) {
        decided_.Set();
    }
    return wins;
}

Common::Error ConnectRace::Wait(SocketInfo& winner) {
    decided_.Wait();
    const Common::MutexLock lock(mutex_);
    if (winner_.node == 0) {
        return lastFailure_;
    }
    winner = winner_;
    return Common::Success;
}

}  // namespace Corvalux
