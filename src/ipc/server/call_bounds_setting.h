#pragma once

#include "ipc/transport/call_load.h"

namespace Corvalux {

/// Where a machine's administrator bounds what one connection's requests may hold: values of the type DWORD, each
/// replacing its default when it is above 0.
inline constexpr char16_t kServerSettingsKey[] = u"Software\\Quendry\\Corvalux\\Server";
inline constexpr char16_t kMaxCallsSetting[] = u"MaxCallsPerConnection";
inline constexpr char16_t kMaxCallBytesSetting[] = u"MaxCallBytesPerConnection";

/// The bounds as the settings registry gives them now. A value that is missing, 0 or of another type keeps its default.
Libevent::CallBounds ReadCallBounds();

}  // namespace Corvalux
