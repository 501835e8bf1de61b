/*
 * Gives GoogleTest readable text for errors and GUIDs, and adds an error's description to a
 * comparison of its code.
 */
#include "support/errors.h"

void Common::PrintTo(const Error& error, std::ostream* out) {
    *out << Describe(error);
}

void Common::PrintTo(const Guid& guid, std::ostream* out) {
    *out << guid.ToString();
}

testing::AssertionResult Testing::HasCode(const Common::Error& error, std::uint32_t code) {
    return testing::AssertionResult(error.Code() == code) << Common::Describe(error);
}
