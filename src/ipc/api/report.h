#pragma once

#include <utility>

#include "base/catch_error.h"

namespace Corvalux {

/// The body of an exported function: runs the action, stores what it returns or throws in `*error` unless that is
/// null, and tells whether it was success.
template <typename Action>
bool Report(Common::Error* error, const Common::ErrorLocation& location, Action&& action) {
    const Common::Error result = Common::CatchError(location, std::forward<Action>(action));
    if (error != nullptr) {
        *error = result;
    }
    return !result;
}

}  // namespace Corvalux
