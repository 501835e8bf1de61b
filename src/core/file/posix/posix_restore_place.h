#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include <corvalux/base/unique_fd.h>

#include "core/file/backup/restore_place.h"

/// A name in a local folder. The folder, and each folder on the way to the entry, is held by a descriptor once Open
/// has found it without going through a link; the entry is held by a descriptor from the moment it is made or found.
class PosixRestorePlace final : public RestoreHelpers::RestorePlace {
public:
    /// `folder` is the folder's native path, `name` the entry's name inside it.
    PosixRestorePlace(std::string folder, std::u16string name) : folder_(std::move(folder)), name_(std::move(name)) {}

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
    /// What stands at the name now, without following a link.
    std::optional<struct stat> Find() const;
    /// Takes hold of what was just made at the name, if it is of the kind made and nothing else knows it.
    Common::Error Hold(mode_t type);
    bool IsInPlace() const;

    const std::string folder_;
    const std::u16string name_;
    /// For messages.
    std::string path_;
    /// The folder that holds the entry, and the entry's name in it.
    Common::UniqueFd parent_;
    std::string leaf_;

    /// Opened with O_PATH unless it is a regular file.
    Common::UniqueFd entry_;
    mode_t type_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
