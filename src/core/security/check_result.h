#pragma once

#include <corvalux/core/security/identity.h>

namespace Security {

/// Throws the security core's error unless `result`, which one of its functions gave, means success.
inline void CheckResult(int result, const Common::ErrorLocation& location) {
    if (result != 0) {
        throw MakeSecurityError(location);
    }
}

}  // namespace Security
