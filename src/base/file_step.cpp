#include "base/file_step.h"

#include <utility>

namespace Common {
namespace {

Testing::FileStepHook& Hook() {
    static Testing::FileStepHook hook;
    return hook;
}

}  // namespace

void BeforeFileStep(FileStep step, int folder, const char* name) {
    if (const Testing::FileStepHook& hook = Hook()) {
        hook(step, folder, name);
    }
}

void Testing::SetFileStepHook(FileStepHook hook) {
    Hook() = std::move(hook);
}

}  // namespace Common
