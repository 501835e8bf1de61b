#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include <corvalux/base/unique_fd.h>

#include "core/file/backup/restore_place.h"

/// A name in a local folder. Each folder on the way to the entry is found beneath the folder's descriptor without going
/// through a link, and held; the entry is held by a descriptor from the moment it is made or found.
///
/// A regular file is written under a name of its own beside the entry's, and renamed to that only by CheckInPlace,
/// when it is complete: a file that stood at the name is never written, and stays as it was if the restore fails. A
/// directory that stood at the name keeps its place only if it belongs to root or to the owner that the stream gives.
class PosixRestorePlace final : public RestoreHelpers::RestorePlace {
public:
    /// `folder` is the folder's descriptor, which this borrows, and `path` its native path, for messages. `name` is the
    /// entry's name inside it.
    PosixRestorePlace(int folder, std::string path, std::u16string name)
        : folderDescriptor_(folder), folder_(std::move(path)), name_(std::move(name)) {}

    Common::Error Open() override;
    Common::Error MakeFile(std::unique_ptr<ro_file>& file, std::optional<std::uint32_t>& formerMode) override;
    Common::Error MakeNode(EntryType kind, const DeviceNumbers& device) override;
    Common::Error MakeDirectory() override;
    Common::Error MakeSymLink(const std::u16string& text) override;
    Common::Error SetTimes(const EntryTimes& times) override;
    Common::Error SetOwner(std::uint32_t owner, std::uint32_t group) override;
    Common::Error SetMode(std::uint32_t mode) override;
    Common::Error CheckInPlace() override;
    void Remove() override;

private:
    enum class Stage {
        /// Nothing made yet.
        Empty,
        /// A regular file under its own name, not yet at the entry's.
        Written,
        /// The entry stands at its name.
        Placed,
    };

    /// What stands at a name now, without following a link.
    std::optional<struct stat> Find(const std::string& name) const;
    /// Takes hold of what was just made at the name, if it is of the kind made and nothing else knows it.
    Common::Error Hold(mode_t type);
    bool IsInPlace() const;
    /// Whether `name` holds the entry made.
    bool IsInPlaceAs(const std::string& name) const;
    /// The transition from Written to Placed.
    Common::Error PutInPlace();
    /// An existing directory that belongs to another account than root or the stream's owner, or without one, the
    /// caller.
    bool IsForeign() const;

    const int folderDescriptor_;
    const std::string folder_;
    const std::u16string name_;
    /// For messages.
    std::string path_;
    /// The folder that holds the entry, and the entry's name in it.
    Common::UniqueFd parent_;
    std::string leaf_;

    /// Opened with O_PATH unless it is a regular file.
    Common::UniqueFd entry_;
    Stage stage_ = Stage::Empty;
    mode_t type_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    /// The name under which a regular file is written.
    std::string writtenName_;
    /// Whether a regular file stood at the name, which the written one then replaces.
    bool replaces_ = false;
    /// The owner of a directory that stood at the name, if one did.
    std::optional<uid_t> existingOwner_;
    std::optional<uid_t> streamOwner_;
};
