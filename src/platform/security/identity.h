#pragma once

#include <sys/types.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Platform {

/// A user with a set of groups: what the kernel checks an access against.
class Identity {
public:
    Identity(uid_t uid, gid_t gid, std::vector<gid_t> supplementaryGroups)
        : uid_(uid), gid_(gid), groups_(std::move(supplementaryGroups)) {
        groups_.push_back(gid);
        std::sort(groups_.begin(), groups_.end());
        groups_.erase(std::unique(groups_.begin(), groups_.end()), groups_.end());
    }

    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    /// Every group once, Gid() among them.
    const std::vector<gid_t>& Groups() const { return groups_; }
    bool IsMemberOf(gid_t group) const { return std::binary_search(groups_.begin(), groups_.end(), group); }

    bool operator==(const Identity&) const = default;

private:
    uid_t uid_;
    gid_t gid_;
    std::vector<gid_t> groups_;
};

inline constexpr uid_t kRootUser = 0;
inline constexpr gid_t kRootGroup = 0;

/// The id that tells the kernel to leave a user or a group as it is. It names nobody.
inline constexpr id_t kUnchangedId = static_cast<id_t>(-1);

}  // namespace Platform
