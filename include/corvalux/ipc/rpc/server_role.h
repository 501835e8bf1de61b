#pragma once

#include <string>

#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>

namespace Binding {

/// What the server's role manager allows a user. What the texts and the GUIDs stand for is the host's affair.
/// It never changes, so any thread may ask.
class ServerRole : Common::NonCopyable {
public:
    virtual ~ServerRole() = default;

    virtual bool IsAllowed(const std::string& first, const std::string& second) const = 0;
    virtual bool IsAllowed(const Common::Guid& id) const = 0;
};

}  // namespace Binding
