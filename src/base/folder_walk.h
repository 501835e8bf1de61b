#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include <corvalux/base/unique_fd.h>

// How a privileged process reaches an entry beneath a folder that another account may write: from a descriptor of
// that folder, one name at a time, never through a link that somebody else planted. Each function gives 0 or an
// errno value.

namespace Common {

/// Which links a walk may pass through.
enum class Links {
    /// A link is an entry, never a way through, and so is "..": what the walk reaches lies beneath its folder.
    Refuse,
    /// A link is followed if it belongs to root or to the owner of the folder that holds it: another account cannot
    /// steer the walk by planting one. This is the rule that the kernel applies in sticky folders, applied everywhere.
    FollowTrusted,
};

/// A link that may not be followed: one at all under Links::Refuse, one of another account under FollowTrusted.
inline constexpr int kLinkRefused = ELOOP;
inline constexpr int kUntrustedLink = EACCES;

/// An entry as it stands: the folder that holds it, and its name there, which is one part and no link that the walk
/// was asked to follow. The name is "." for the folder itself.
struct EntryPlace {
    UniqueFd folder;
    std::string name;
};

/// The folder at `path`, as the caller wrote it: the folders on that path are the caller's to trust. The descriptor
/// is opened with O_PATH and lets nothing but a walk or a look start from it.
int OpenFolder(const char* path, UniqueFd& folder);

/// Resolves `name` beneath `folder` up to its last part, and also through that part when it is a link that `links`
/// lets the walk follow and `followLast` asks for. An absolute name or a link to one starts from the root of the file
/// system, as the kernel's own walk would; Links::Refuse refuses both.
int FindPlace(int folder, std::string_view name, Links links, bool followLast, EntryPlace& place);

/// The folder that `name` names beneath `folder`, found as FindPlace does.
int WalkToFolder(int folder, std::string_view name, Links links, UniqueFd& found);

}  // namespace Common
