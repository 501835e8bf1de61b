/*
 * Splits the arguments into options and words, runs the program on them and maps what it throws to
 * an exit code. Values stay text until the program asks for them, so a missing or malformed one
 * surfaces as a UsageError while the program runs, inside the same try block as the parsing.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>

#include <corvalux/base/error.h>

namespace Example {
namespace {

CommandLine Parse(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> knownOptions) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            line.words.push_back(argument);
        } else if (std::find(knownOptions.begin(), knownOptions.end(), argument) == knownOptions.end()) {
            throw UsageError("There is no option " + argument + ".");
        } else if (++i == arguments.size()) {
            throw UsageError(argument + " needs a value.");
        } else {
            // The value is taken whatever it looks like, so "--user --pins" makes "--pins" the
            // user. A repeated option keeps its last value.
            line.options[argument] = arguments[i];
        }
    }
    return line;
}

}  // namespace

const std::string& CommandLine::Get(const std::string& option) const {
    if (!Has(option)) {
        throw UsageError(option + " is missing.");
    }
    return options.at(option);
}

std::uint16_t CommandLine::GetPort(const std::string& option) const {
    return static_cast<std::uint16_t>(ParseNumber(Get(option), std::numeric_limits<std::uint16_t>::max()));
}

std::uint32_t ParseNumber(const std::string& text, std::uint32_t max) {
    std::uint32_t number = 0;
    const char* const end = text.data() + text.size();
    // Text such as "12x" stops short of the end. Empty or overflowing text leaves the number at 0,
    // so the test for 0 refuses those too.
    if (std::from_chars(text.data(), end, number).ptr != end || number == 0 || number > max) {
        throw UsageError("\"" + text + "\" is not a number from 1 to " + std::to_string(max) + ".");
    }
    return number;
}

std::string Environment(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr ? value : "";
}

int RunProgram(int argc, char** argv, std::string_view usage, std::initializer_list<std::string_view> knownOptions,
               const std::function<void(const CommandLine&)>& program) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        // Looked for before parsing, so --help wins over a mistake beside it.
        if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
            std::cout << usage;
        } else {
            program(Parse(arguments, knownOptions));
        }
        return 0;
    } catch (const UsageError& mistake) {
        // UsageError is also a std::exception, so its handler has to come first.
        std::cerr << mistake.what() << " Try --help.\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
    } catch (const Common::Error& error) {
        std::cerr << Common::Describe(error) << '\n';
    }
    return 1;
}

}  // namespace Example
