#pragma once

#include <corvalux/base/guid.h>

namespace Common {

/// A new version-4 GUID, for identifiers that need only be unique: every thread draws from a generator of its own that
/// the kernel seeds, so a GUID costs no system call. A forked child seeds its generators anew, and so never repeats its
/// parent. The GUIDs are not unpredictable: a ticket, a key or a session identifier takes Guid::New.
Guid NewUniqueGuid();

}  // namespace Common
