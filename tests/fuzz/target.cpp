#include "fuzz/target.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <corvalux/base/safe_assert.h>

extern "C" [[gnu::weak]] int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const void*, std::size_t),
                                                                       void (*onFree)(const void*));

namespace Fuzz {
namespace {

constexpr std::size_t kAllowance = 2 << 20;
constexpr std::size_t kBytesPerInputByte = 512;

thread_local std::size_t allocated = 0;

void SetAssertMode(const char* mode) {
    setenv("QUENDRY_SAFE_ASSERT", mode, 1);
}

void MakeAssertionsFatal() {
    SetAssertMode("log stack abort");
}

}  // namespace

void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: this does not hold: %s\n", file, line, condition);
    std::abort();
}

void IgnoreAssertions() {
    // Each copy of the core reads the mode once, at its first report.
    [[maybe_unused]] static const bool ignored = [] {
        SetAssertMode("off");
        Common::SafeAssert("ignored");
        MakeAssertionsFatal();
        return true;
    }();
}

std::string_view TakeUpTo(std::string_view& text, std::string_view separator) {
    const std::string_view front = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(text.size(), front.size() + separator.size()));
    return front;
}

std::vector<std::string_view> SplitRecords(std::string_view input) {
    std::vector<std::string_view> records;
    while (!input.empty()) {
        if (const std::string_view record = TakeUpTo(input, "\n%%\n"); !record.empty()) {
            records.push_back(record);
        }
    }
    return records;
}

MemoryBudget::MemoryBudget(std::string_view input)
    : limit_(allocated + kAllowance + kBytesPerInputByte * input.size()) {}

MemoryBudget::~MemoryBudget() {
    FUZZ_CHECK(allocated <= limit_);
}

}  // namespace Fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Fuzz::MakeAssertionsFatal();
    if (__sanitizer_install_malloc_and_free_hooks != nullptr) {
        __sanitizer_install_malloc_and_free_hooks([](const void*, std::size_t size) { Fuzz::allocated += size; },
                                                  [](const void*) {});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Run({reinterpret_cast<const char*>(data), size});
    return 0;
}
