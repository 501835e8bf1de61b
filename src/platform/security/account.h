#pragma once

#include <memory>
#include <string>

#include "platform/security/identity.h"

namespace Platform {

/// An identity with the names that the user database has for it.
struct Account {
    Identity identity;
    std::u16string userName;
    std::u16string fullName;
};

/// The user, with the given group and the supplementary groups of the user database. A user whom the database does not
/// know is named by number and has no further groups. An answer may be up to a second old. Any thread may call.
/// Throws a Common::Error when there is no descriptor with which to ask.
std::shared_ptr<const Account> FindAccount(uid_t uid, gid_t gid);

/// An account with exactly this identity; only the names come from the database.
std::shared_ptr<const Account> AccountOf(const Identity& identity);

}  // namespace Platform
