#pragma once

#include <cstdint>

namespace Corvalux {

/// One component whose remote calls a server offers. These 16 bytes are the body of "/rpc/10/stubinfo".
struct StubInfo {
    std::uint32_t componentId = 0;
    std::uint32_t version = 0;     ///< The newest version that the stub runs.
    std::uint32_t minVersion = 0;  ///< The oldest version that it accepts.
    std::uint32_t extraInfo = 0;   ///< The host's own; the library only carries it.

    friend bool operator==(const StubInfo&, const StubInfo&) = default;
};
static_assert(sizeof(StubInfo) == 16);

}  // namespace Corvalux
