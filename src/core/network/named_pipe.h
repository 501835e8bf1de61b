#pragma once

#include <string>

#include <corvalux/base/unique_fd.h>

namespace Network {

/// A non-blocking socket that listens at a pipe's path, in place of whatever was there.
/// Throws a Common::Error whose field "pipeName" holds the path.
Common::UniqueFd ListenOnNamedPipe(const std::string& name);

}  // namespace Network
