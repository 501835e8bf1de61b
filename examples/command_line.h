#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Example {

/// A mistake on the command line.
struct UsageError : std::runtime_error {
    using runtime_error::runtime_error;
};

/// Options of the form "--name value", and the words between them.
struct CommandLine {
    bool Has(const std::string& option) const { return options.contains(option); }
    /// Throws a UsageError when the option is missing.
    const std::string& Get(const std::string& option) const;
    std::uint16_t GetPort(const std::string& option) const;

    std::map<std::string, std::string> options;
    std::vector<std::string> words;
};

/// Throws a UsageError unless the text is a decimal number from 1 to `max`.
std::uint32_t ParseNumber(const std::string& text, std::uint32_t max);

/// The variable's value; empty when it is not set.
std::string Environment(const char* name);

/// Does the work of main(): answers "--help" with `usage`, and otherwise runs the program. It gives 0 for success,
/// 1 for a failure, which it prints with its causes, and 2 for a UsageError.
int RunProgram(int argc, char** argv, std::string_view usage, std::initializer_list<std::string_view> knownOptions,
               const std::function<void(const CommandLine&)>& program);

}  // namespace Example
