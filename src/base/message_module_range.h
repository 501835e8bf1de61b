#pragma once

#include <cstddef>

namespace Common {

/// Tells where the current message module lies. It begins with its own size as a u32 and stays in memory for good,
/// so error nodes point at the texts inside it and do not copy them.
void SetCurrentMessageModule(const void* module);

bool LiesInMessageModule(const void* address);

}  // namespace Common
