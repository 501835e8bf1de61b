#pragma once

#include <memory>
#include <optional>
#include <string>

#include <corvalux/base/non_copyable.h>
#include <corvalux/core/file/dir.h>

#include "core/file/backup/chunk_formats.h"
#include "core/file/backup/restore_place.h"

namespace RestoreHelpers {

/// The one entry that a restore makes. It reaches the file system only through its place, and through the directory
/// for what a platform keeps by name alone.
///
/// The first Create call decides the entry's kind. A later one for the same kind does nothing; one for another kind is
/// "The file is corrupted." Unless Keep succeeds, destruction removes what was created, a directory excepted.
class RestoreTarget : Common::NonCopyable {
public:
    /// A null name counts as empty. `place` is where the entry goes: that name in that directory.
    RestoreTarget(rio_dir& directory, const char16_t* name, std::unique_ptr<RestorePlace> place);
    ~RestoreTarget();

    /// Refuses a name that is empty or could lead out of the directory. Must succeed before anything is created.
    Common::Error CheckName() { return place_->Open(); }

    bool IsCreated() const { return kind_.has_value(); }
    /// The open file if the entry is a regular one, else null.
    ro_file* File() const { return file_.get(); }
    std::u16string FullPath() const;

    /// A file or a node is its owner's alone until SetRights or SetDefaultRights.
    Common::Error CreateFile();
    Common::Error CreateNode(EntryType kind, const DeviceNumbers& device);
    Common::Error CreateDirectory();
    Common::Error CreateSymLink(const std::u16string& text);

    // What an entry of this kind, or this file system, does not support is no failure.
    Common::Error SetDosAttributes(std::uint32_t attributes);
    Common::Error SetTimes(const TimeStamps& stamps);
    /// Sets the owner and the mode, the one even if the other fails.
    Common::Error SetRights(const ItemHeader& header);
    /// For a stream without a mode: a new file gets 0644, and an overwritten one its former permissions.
    void SetDefaultRights();
    void SetEntryValue(std::uint32_t value);

    /// Keeps the entry, if it still stands at its name.
    Common::Error Keep();

private:
    template <typename Action>
    Common::Error MayCreate(EntryType kind, Action create);

    rio_dir& directory_;
    const std::u16string name_;
    const std::unique_ptr<RestorePlace> place_;
    std::optional<EntryType> kind_;
    std::unique_ptr<ro_file> file_;
    std::uint32_t defaultMode_ = 0644;
    bool kept_ = false;
};

}  // namespace RestoreHelpers
