#include "base/as_process.h"

#include <atomic>

namespace Common {
namespace {

constinit std::atomic<AsProcessRunner> runner = nullptr;

}  // namespace

bool AsProcess(const std::function<void()>& work) {
    if (const AsProcessRunner installed = runner.load(std::memory_order_acquire)) {
        return installed(work);
    }
    work();
    return true;
}

void SetAsProcessRunner(AsProcessRunner installed) {
    runner.store(installed, std::memory_order_release);
}

}  // namespace Common
