#pragma once

#include <memory>

#include <corvalux/ipc/rpc/component_stub.h>

namespace Example {

/// The server's side of the example's component.
std::unique_ptr<Core::ComponentStub> MakeStub();

}  // namespace Example
