#pragma once

#include <type_traits>
#include <utility>

#include <corvalux/base/error.h>

namespace Common {

/// The code of an error that stands for an exception of another type. Its text is that exception's.
inline constexpr std::uint32_t kForeignExceptionCode = 0xFFF3;

/// The exception being handled, as an error; never success. Call it only from a catch block.
Error CurrentException(const ErrorLocation& location);

/// Runs an action that returns an Error or nothing, and turns whatever it throws into the result.
/// For the places where a host's code, or our own, must not end a thread or leave an exported function.
template <typename Action>
Error CatchError(const ErrorLocation& location, Action&& action) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Action>>) {
            std::forward<Action>(action)();
            return Success;
        } else {
            return std::forward<Action>(action)();
        }
    } catch (...) {
        return CurrentException(location);
    }
}

}  // namespace Common
