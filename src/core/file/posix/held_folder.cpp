/*
 * Finds a folder from a path or beneath a parent object, and keeps its descriptor once found.
 * While the folder is missing, each call to Descriptor searches again, which may make the parent
 * search too. Place works apart from that state, and finds the containing folder and the name in
 * it.
 */
#include "core/file/posix/held_folder.h"

#include <cerrno>

#include "base/folder_walk.h"

std::shared_ptr<held_folder> held_folder::AtPath(const std::string& path) {
    return std::shared_ptr<held_folder>(new held_folder(nullptr, path));
}

std::shared_ptr<held_folder> held_folder::Beneath(std::shared_ptr<held_folder> parent, std::string relative) {
    return std::shared_ptr<held_folder>(new held_folder(std::move(parent), std::move(relative)));
}

// Failing to find the folder does not fail construction: Find stores the error, and Descriptor
// tries again.
held_folder::held_folder(std::shared_ptr<held_folder> parent, std::string name)
    : parent_(std::move(parent)), name_(std::move(name)) {
    const Common::MutexLock lock(mutex_);
    Find();
}

int held_folder::Descriptor() {
    const Common::MutexLock lock(mutex_);
    if (state_ == State::Missing) {
        Find();
    }
    if (state_ == State::Missing) {
        // Callers read errno, but Find leaves its error in missing_.
        errno = missing_;
        return -1;
    }
    return descriptor_.Get();
}

// Asking the parent takes its mutex while this one is held. Locks go from child to parent, and
// parent_ is fixed at construction, so they form no cycle.
void held_folder::Find() {
    int error = 0;
    if (parent_ == nullptr) {
        error = Common::OpenFolder(name_.c_str(), descriptor_);
    } else if (const int parent = parent_->Descriptor(); parent < 0) {
        error = errno;
    } else {
        error = Common::WalkToFolder(parent, name_, Common::Links::FollowTrusted, descriptor_);
    }
    if (error != 0) {
        missing_ = error;
        return;
    }
    state_ = State::Open;
}

// Takes no lock of its own, since it reads only the constant members.
int held_folder::Place(Common::EntryPlace& place) {
    if (parent_ != nullptr) {
        const int parent = parent_->Descriptor();
        return parent < 0 ? errno : Common::FindPlace(parent, name_, Common::Links::FollowTrusted, false, place);
    }
    const std::size_t slash = name_.rfind('/');
    if (slash == std::string::npos || name_.size() == 1) {
        return Common::OpenFolder("/", place.folder) == 0 ? (place.name = ".", 0) : errno;
    }
    // "/srv/data" gives the folder "/srv" and the name "data"; "/srv" has its slash at 0, and so
    // gives "/" and "srv".
    place.name = name_.substr(slash + 1);
    return Common::OpenFolder(slash == 0 ? "/" : name_.substr(0, slash).c_str(), place.folder);
}
