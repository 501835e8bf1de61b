#pragma once

#include <cstdlib>

#include <corvalux/base/error.h>
#include <corvalux/base/safe_assert.h>

#include "base/catch_error.h"
#include "base/trace.h"

namespace Security {

/// Runs a change of identity that must not fail. If it does the process ends, so that no thread ever runs on with an
/// identity that it should not have.
template <typename Change>
void ChangeIdentityOrAbort(Change change) noexcept {
    constexpr int kGravestLevel = 5;
    if (const Common::Error error = Common::CatchError(Common::Here(), change)) {
        Common::TraceError(kGravestLevel, error);
        SAFE_ASSERT(!"fatal security violation");
        std::abort();
    }
}

}  // namespace Security
