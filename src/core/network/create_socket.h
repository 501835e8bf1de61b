#pragma once

#include <corvalux/base/unique_fd.h>

namespace Socket {

/// A new close-on-exec socket. On failure it holds no descriptor, and errno tells why.
Common::UniqueFd CreateSocket(int domain, int type, int protocol);

}  // namespace Socket
