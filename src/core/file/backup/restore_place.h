#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <corvalux/base/error.h>
#include <corvalux/core/file/control_requests.h>
#include <corvalux/core/file/dir.h>

#include "core/file/backup/chunk_formats.h"

namespace RestoreHelpers {

/// The name in a folder at which a restore makes its one entry, as the platform reaches it.
///
/// Another account may change the folder meanwhile. So once an entry is made or found, every later operation acts on
/// that entry, never on whatever has come to stand at its name, and nothing is reached through a link.
class RestorePlace {
public:
    virtual ~RestorePlace() = default;

    /// Refuses a name that is empty or could lead out of the folder, and holds on to the folder that the entry goes
    /// in. Must succeed before anything else is called.
    virtual Common::Error Open() = 0;

    // Each of these is called at most once, and only after Open.
    /// A new regular file, or the one that stands at the name: its owner's alone, and locked. `formerMode` gets the
    /// permission bits of a file that stood there.
    virtual Common::Error MakeFile(std::unique_ptr<ro_file>& file, std::optional<std::uint32_t>& formerMode) = 0;
    /// A new node of its owner's alone.
    virtual Common::Error MakeNode(EntryType kind, const DeviceNumbers& device) = 0;
    /// A new directory, or the one that stands at the name.
    virtual Common::Error MakeDirectory() = 0;
    virtual Common::Error MakeSymLink(const std::u16string& text) = 0;

    // On the entry made. What its kind cannot have is "The operation is not supported."
    /// For an entry that is no regular file: a file's are set through the file.
    virtual Common::Error SetTimes(const EntryTimes& times) = 0;
    virtual Common::Error SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
    virtual Common::Error SetMode(std::uint32_t mode) = 0;
    /// Fails if something else now stands at the name.
    virtual Common::Error CheckInPlace() = 0;
    /// Removes the entry made, unless something else now stands at the name.
    virtual void Remove() = 0;
};

}  // namespace RestoreHelpers
