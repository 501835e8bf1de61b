#pragma once

#include <functional>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/message.h>

namespace Corvalux::Imp {

/// Hears the outcome of a send or of a handler.
using DoneFn = std::function<void(Common::Error result)>;

/// Cancels a send. It is empty where a send cannot be cancelled.
using CancelFn = std::function<void()>;

/// Sends a message on one connection and reports the outcome to `done`, which may be empty. Any thread may call it.
using SendFn = std::function<CancelFn(Message message, DoneFn done)>;

/// Handles one received message. It runs on the connection's loop thread and must not block, but may keep its arguments
/// and finish on another thread. `send` reaches the same peer. `done` is to be called once: a server reports that
/// result to the sender. Setting an empty handler removes a route.
using RouteHandler = std::function<void(Message message, SendFn send, DoneFn done)>;

}  // namespace Corvalux::Imp
