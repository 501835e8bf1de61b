#pragma once

#include <set>
#include <string>
#include <utility>

#include <corvalux/base/guid.h>

namespace Corvalux {

/// What a session's user may do, as the server's role manager states it and "/session/userinfo" carries it.
/// Each set lists what is allowed or, when its flag is set, the only things that are not.
struct SessionUserInfo {
    bool invertPairs = false;
    std::set<std::pair<std::string, std::string>> pairs;
    bool invertIdentifiers = false;
    std::set<Common::Guid> identifiers;

    friend bool operator==(const SessionUserInfo&, const SessionUserInfo&) = default;
};

}  // namespace Corvalux
