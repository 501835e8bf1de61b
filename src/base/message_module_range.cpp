#include "base/message_module_range.h"

#include <atomic>
#include <cstdint>

#include "base/little_endian.h"

namespace Common {
namespace {

constinit std::atomic<const void*> currentModule = nullptr;

}  // namespace

void SetCurrentMessageModule(const void* module) {
    currentModule.store(module, std::memory_order_release);
}

bool LiesInMessageModule(const void* address) {
    const void* module = currentModule.load(std::memory_order_acquire);
    // An address below the module wraps round to a huge distance.
    return module != nullptr && reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module) <
                                    Load<std::uint32_t>(module);
}

}  // namespace Common
