#include "ipc/server/call_bounds_setting.h"

#include <cstdint>

#include <corvalux/core/registry/registry.h>

namespace Corvalux {
namespace {

void ReadSetting(const char16_t* name, std::uint32_t& bound) {
    // Most machines have no such setting, which is no failure.
    std::uint32_t value = 0;
    if (!RegistryReadValue(Registry::kLocalMachine, kServerSettingsKey, name, value, 0) && value > 0) {
        bound = value;
    }
}

}  // namespace

Libevent::CallBounds ReadCallBounds() {
    Libevent::CallBounds bounds;
    ReadSetting(kMaxCallsSetting, bounds.calls);
    ReadSetting(kMaxCallBytesSetting, bounds.bytes);
    return bounds;
}

}  // namespace Corvalux
