#include "base/folder_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "base/file_step.h"

namespace Common {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
/// As many as the kernel's own walk follows.
constexpr int kMostLinks = 40;

using Parts = std::deque<std::string>;

/// Puts the parts of `text` before those still to walk, empty ones and "." left out.
void Prepend(std::string_view text, Parts& parts) {
    Parts found;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('/'), text.size());
        if (const std::string_view part = text.substr(0, end); !part.empty() && part != ".") {
            found.emplace_back(part);
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

int Duplicate(int folder, UniqueFd& copy) {
    copy.Reset(openat(folder, ".", kFolderFlags));
    return copy ? 0 : errno;
}

int Errno() {
    return errno != 0 ? errno : EIO;
}

/// The text of the link at `part` in `folder`, if its owner may steer a walk through that folder. The link is opened
/// first, so that the owner checked is that of the text read.
int ReadTrustedLink(int folder, const UniqueFd& link, std::string& text) {
    struct stat holder = {};
    struct stat status = {};
    if (fstat(folder, &holder) != 0 || fstat(link.Get(), &status) != 0) {
        return Errno();
    }
    if (status.st_uid != 0 && status.st_uid != holder.st_uid) {
        return kUntrustedLink;
    }
    char buffer[PATH_MAX];
    const ssize_t length = readlinkat(link.Get(), "", buffer, sizeof buffer);
    if (length < 0) {
        return Errno();
    }
    if (static_cast<std::size_t>(length) >= sizeof buffer) {
        return ENAMETOOLONG;
    }
    text.assign(buffer, static_cast<std::size_t>(length));
    return 0;
}

}  // namespace

int OpenFolder(const char* path, UniqueFd& folder) {
    folder.Reset(open(path, kFolderFlags));
    return folder ? 0 : Errno();
}

int FindPlace(int folder, std::string_view name, Links links, bool followLast, EntryPlace& place) {
    if (links == Links::Refuse && name.starts_with('/')) {
        return kLinkRefused;
    }
    UniqueFd current;
    if (const int error = name.starts_with('/') ? OpenFolder("/", current) : Duplicate(folder, current)) {
        return error;
    }
    Parts parts;
    Prepend(name, parts);
    for (int linksFollowed = 0; !parts.empty();) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        const bool last = parts.empty();
        if (part == ".." && links == Links::Refuse) {
            return kLinkRefused;
        }
        if (last && !followLast) {
            place = {std::move(current), std::move(part)};
            return 0;
        }
        BeforeFileStep(FileStep::Walk, current.Get(), part.c_str());
        UniqueFd next(openat(current.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};
        if (next && fstat(next.Get(), &status) != 0) {
            return Errno();
        }
        if (!next || (last && !S_ISLNK(status.st_mode))) {
            // What is missing at the end is for the operation to create or to report.
            if (!last) {
                return Errno();
            }
            place = {std::move(current), std::move(part)};
            return 0;
        }
        if (S_ISLNK(status.st_mode)) {
            if (links == Links::Refuse) {
                return kLinkRefused;
            }
            if (++linksFollowed > kMostLinks) {
                return ELOOP;
            }
            std::string text;
            if (const int error = ReadTrustedLink(current.Get(), next, text)) {
                return error;
            }
            if (text.starts_with('/')) {
                if (const int error = OpenFolder("/", current)) {
                    return error;
                }
            }
            Prepend(text, parts);
            if (parts.empty()) {
                // A link to "/" or "." names the folder it leads to.
                break;
            }
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            return ENOTDIR;
        }
        current = std::move(next);
    }
    place = {std::move(current), "."};
    return 0;
}

int WalkToFolder(int folder, std::string_view name, Links links, UniqueFd& found) {
    EntryPlace place;
    if (const int error = FindPlace(folder, name, links, true, place)) {
        return error;
    }
    if (place.name == ".") {
        found = std::move(place.folder);
        return 0;
    }
    if (place.name == "..") {
        found.Reset(openat(place.folder.Get(), "..", kFolderFlags));
        return found ? 0 : Errno();
    }
    BeforeFileStep(FileStep::Walk, place.folder.Get(), place.name.c_str());
    found.Reset(openat(place.folder.Get(), place.name.c_str(), kFolderFlags | O_NOFOLLOW));
    return found ? 0 : Errno();
}

}  // namespace Common
