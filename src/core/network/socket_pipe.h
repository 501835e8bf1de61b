#pragma once

#include <memory>

#include <corvalux/base/unique_fd.h>

#include "core/network/pipe.h"
#include "core/network/socket_stopper.h"

namespace Network {

/// A pipe over a connected local stream socket. Throws a Common::Error if the process has no descriptors to spare.
std::unique_ptr<Pipe> MakePipe(Common::UniqueFd socket, std::shared_ptr<const WaitLimit> limit = nullptr);

}  // namespace Network
