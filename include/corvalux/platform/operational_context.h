#pragma once

#include <corvalux/base/export.h>

// The operational-context service: for each thread, the operation on whose behalf it is working.

namespace Core {

class OperationalContext;

/// The revision of the OperationalContext interface that a caller was built with.
inline constexpr int kOperationalContextVersion = 1;

}  // namespace Core

extern "C" {

/// Gives the calling thread's context, or null when it has none. False for a version that the service does not know.
CORVALUX_EXPORT bool GetOperationalContext(Core::OperationalContext** context, int version);

/// Makes `context` the calling thread's context; null removes it. The service only borrows the object, and a new
/// thread starts with none. False for a version that the service does not know.
CORVALUX_EXPORT bool SetOperationalContext(Core::OperationalContext* context, int version);
}
