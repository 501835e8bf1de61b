#pragma once

#include <memory>
#include <string>

#include <corvalux/base/mutex.h>
#include <corvalux/base/unique_fd.h>

#include "base/folder_walk.h"

/// The descriptor of a directory, opened once: from the path as the caller wrote it, or beneath the folder of the
/// directory that it was opened from. A folder that is missing when its object is made is looked for again, the same
/// way, each time it is asked for, until it is found; after that it stays the one found.
class held_folder {
public:
    /// By the path, whose folders the caller trusts.
    static std::shared_ptr<held_folder> AtPath(const std::string& path);
    /// `relative` is walked beneath `parent`, through no link that another account planted.
    static std::shared_ptr<held_folder> Beneath(std::shared_ptr<held_folder> parent, std::string relative);

    /// The O_PATH descriptor, or -1 with errno set; it lives as long as this object.
    int Descriptor();

    /// Where the folder stands, or would stand: its parent, found as the folder itself is, and its name there. This is
    /// how a folder that is missing is made. Gives 0 or an errno value.
    int Place(Common::EntryPlace& place);

private:
    enum class State { Missing, Open };

    held_folder(std::shared_ptr<held_folder> parent, std::string name);
    /// The transition from Missing to Open, if the folder can now be found.
    void Find() REQUIRES(mutex_);

    Common::Mutex mutex_;
    State state_ GUARDED_BY(mutex_) = State::Missing;
    /// Null for a folder found by its path.
    const std::shared_ptr<held_folder> parent_;
    const std::string name_;
    Common::UniqueFd descriptor_ GUARDED_BY(mutex_);
    int missing_ GUARDED_BY(mutex_) = 0;
};
