#pragma once

#include <cstdint>
#include <string>

struct passwd;

namespace Common {

/// One account of the system's user database, without its password field.
struct UserAccountInfo {
    static constexpr std::uint64_t kNotFound = ~std::uint64_t{0};

    UserAccountInfo() = default;
    /// A null entry gives the record of an account that was not found.
    explicit UserAccountInfo(const passwd* entry);

    /// The user id in the low half, the group id in the high half.
    std::uint64_t id = kNotFound;
    std::string name;
    std::string gecos;
    std::string home;
    std::string shell;
};

/// Asks the user database. Returns whether the account exists.
bool GetPasswdEntry(std::uint32_t uid, UserAccountInfo& out);

/// GetPasswdEntry through a cache that keeps every answer, "not found" included, until `refresh` replaces it.
/// Any thread may call.
bool GetUserAccountInfo(std::uint32_t uid, UserAccountInfo& out, bool refresh);

}  // namespace Common
