#pragma once

#include <string_view>
#include <type_traits>

#include "ipc/message/buffer_reader.h"
#include "ipc/message/packet.h"

namespace Corvalux::Imp {

/// Checks that the message has this route and a body, and lets `read` take the body from a reader. The reader's failure
/// comes before the one that `read` may return.
template <typename Read>
Common::Error ReadBody(const Message& message, std::string_view route, Read read) {
    if (Common::Error error = EnsureWellFormed(message, route, /*allowEmptyBody=*/false)) {
        return error;
    }
    BufferReader reader(message.Body());
    if constexpr (std::is_void_v<std::invoke_result_t<Read, BufferReader&>>) {
        read(reader);
        return reader.GetError();
    } else {
        const Common::Error error = read(reader);
        return reader.IsOk() ? error : reader.GetError();
    }
}

}  // namespace Corvalux::Imp
