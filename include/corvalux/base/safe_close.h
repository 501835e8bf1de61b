#pragma once

#include <cstdio>

namespace Common {

/// close(). A descriptor that was not open is the sign of a double close, which could have hit somebody else's
/// file: the process aborts, unless QUENDRY_SAFE_CLOSE asks for a trap or for nothing.
int SafeClose(int fd);
/// fclose(), with the same reaction.
int SafeFClose(std::FILE* stream);

}  // namespace Common
