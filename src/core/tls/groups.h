#pragma once

#include <span>
#include <string>

namespace Corvalux {

/// The key-exchange groups that every context offers, fastest first, joined by ':': those of the wanted ones that the
/// OpenSSL in use knows, found out once. Empty when it knows none of them, which leaves OpenSSL's own choice.
const std::string& OfferedGroups();

/// Those of `wanted` that the OpenSSL in use knows, in their order. A name it does not know would fail the whole list.
std::string KnownGroups(std::span<const char* const> wanted);

}  // namespace Corvalux
