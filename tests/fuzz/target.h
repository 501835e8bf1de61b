#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <corvalux/base/non_copyable.h>

namespace Fuzz {

/// Each target defines this. It returns if all went well; an exception that leaves it is a fault.
void Run(std::string_view input);

[[noreturn]] void Fail(const char* condition, const char* file, int line);

/// Assertion reports are faults, unless a target calls this first: some readers report bad input that way.
/// It holds for this module's copy of the core only.
void IgnoreAssertions();

/// Takes the front of `text` up to the separator, or all of it, and drops the separator.
std::string_view TakeUpTo(std::string_view& text, std::string_view separator);

/// The parts of an input between lines of "%%", without the empty ones. Unlike lengths, separators survive mutation.
std::vector<std::string_view> SplitRecords(std::string_view input);

/// Fails if, while it lives, its thread allocates out of all proportion to the size of the input.
/// Only a sanitizer can count for it.
class MemoryBudget : Common::NonCopyable {
public:
    explicit MemoryBudget(std::string_view input);
    ~MemoryBudget();

private:
    const std::size_t limit_;
};

}  // namespace Fuzz

#define FUZZ_CHECK(...) ((__VA_ARGS__) ? void() : Fuzz::Fail(#__VA_ARGS__, __FILE__, __LINE__))
