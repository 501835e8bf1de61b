// Naming, opening and listing the entries of a directory.

#include "core/file/posix/posix_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <corvalux/core/file/name_codec.h>

#include "base/file_step.h"
#include "base/module_path.h"
#include "base/opened_entry.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/posix_iterators.h"
#include "core/file/posix/the_identifier.h"

namespace Errors = Corvalux::Errors;

namespace {

// Used when DoCreate gets no attributes: the owner may read and write, everyone else only read.
constexpr mode_t kDefaultFileMode = 0644;

// Gives nothing for an unset, empty or relative HOME, or in a set-id process, where secure_getenv
// returns null.
std::optional<std::string> HomePath() {
    // The caller of a set-id host must not choose the folder.
    const char* home = secure_getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    std::string path;
    Common::NormalizePath(path, home);
    return path;
}

/// The folder part of an absolute path, and its last part ("." for the root).
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    // "/var/log" gives "/var" and "log", and "/var" gives "/" and "var". The root has no last
    // part, so "." lets it be looked up in itself.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.size() == 1) {
        return {"/", "."};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// `path_` is declared before `folder_`, so it is ready for AtPath; `path` itself has been moved
// from by then. Swapping the two members would break this.
posix_dir::posix_dir(std::string path) : path_(std::move(path)), folder_(held_folder::AtPath(path_)) {}

std::unique_ptr<rio_dir> OpenCurrentDirectory() {
    // Not on the heap: it must outlast the exit handlers, and yet go with a plug-in that is unloaded.
    static char buffer[PATH_MAX];
    // Worked out on the first call only, so a later change of the working directory is not
    // followed. If getcwd fails, the root stands in.
    static const char* const path = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    return std::make_unique<posix_dir>(path);
}

posix_dir::Path posix_dir::ToNative(const char16_t* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    // A failed conversion gives the empty name, which would stand for the directory itself.
    std::string native = UnicodeToNative(name);
    return native.empty() && *name != u'\0' ? Path() : Path(std::move(native));
}

// The final '/' keeps prefix tests to whole names: "/data/" does not match "/database". The root
// already ends in it.
std::string posix_dir::Prefix() const {
    return path_.size() > 1 ? path_ + '/' : path_;
}

posix_dir::Path posix_dir::NameOf(const char16_t* name) {
    const Path native = ToNative(name);
    return NameOfNative(native ? native->c_str() : nullptr);
}

// An iterator that is null, of another class or in error yields no name; dynamic_cast turns the
// first two into null.
posix_dir::Path posix_dir::NameOf(const iterator* entry) {
    const auto* ours = dynamic_cast<const stat_iterator*>(entry);
    return NameOfNative(ours != nullptr && !ours->HasError() ? ours->GetNativeName() : nullptr);
}

posix_dir::Path posix_dir::NameOf(const file_identifier* id) {
    return NameOfNative(the_identifier::NativeNameOf(id));
}

// The NameOf overloads end here, with a null pointer standing for their failures. The name is
// copied, so it no longer depends on the iterator or identifier it came from.
posix_dir::Path posix_dir::NameOfNative(const char* name) {
    if (name == nullptr) {
        SetError(Errors::FileOpenFailed(Common::Here("GetPath")));
        return std::nullopt;
    }
    ClearError();
    return std::string(name);
}

// With `path_` as "/data", "sub/file" gives "sub/file", and a name that resolves to "/data" itself
// gives the empty string. "../x" resolves to "/x" and gives nothing. An absolute name gives
// nothing even if it lies beneath this directory, so it is treated as the caller's own path.
std::optional<std::string> posix_dir::RelativeName(const std::string& name) const {
    if (name.starts_with('/')) {
        return std::nullopt;
    }
    std::string path = path_;
    Common::NormalizePath(path, name);
    if (path == path_) {
        return std::string();
    }
    const std::string prefix = Prefix();
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    return path.substr(prefix.size());
}

std::optional<posix_dir::Place> posix_dir::Locate(const char16_t* name, bool followLast, const Errors::Entry& kind,
                                                  const Common::ErrorLocation& location) {
    return LocateNative(NameOf(name), followLast, kind, location);
}

// Three cases: the directory itself, an entry beneath it, and a path outside it. The first two
// start from the held folder, so they don't look up `path_` again; the last opens the parent by
// its path. `followLast` decides whether a link at the last name is followed or is itself the
// entry found.
std::optional<posix_dir::Place> posix_dir::LocateNative(const Path& name, bool followLast, const Errors::Entry& kind,
                                                        const Common::ErrorLocation& location) {
    // NameOf has already recorded why there is no name, so that error is left in place.
    if (!name) {
        return std::nullopt;
    }
    Place place;
    place.path = path_;
    Common::NormalizePath(place.path, *name);
    int error = 0;
    if (const std::optional<std::string> relative = RelativeName(*name); relative && relative->empty()) {
        error = folder_->Place(place.where);
    } else if (relative) {
        const int folder = folder_->Descriptor();
        error = folder < 0
                    ? errno
                    : Common::FindPlace(folder, *relative, Common::Links::FollowTrusted, followLast, place.where);
    } else {
        // The caller's own path, whose folders are the caller's to trust.
        const auto [parent, leaf] = SplitPath(place.path);
        Common::UniqueFd folder;
        error = Common::OpenFolder(parent.c_str(), folder);
        if (error == 0) {
            error = Common::FindPlace(folder.Get(), leaf, Common::Links::FollowTrusted, followLast, place.where);
        }
    }
    if (error != 0) {
        // ReportPosixError is given no number, so the code returned by the walk is put into errno
        // for it.
        errno = error;
        SetError(ReportPosixError(kind, location, place.path.c_str()));
        return std::nullopt;
    }
    return place;
}

std::unique_ptr<rio_file> posix_dir::Open(const Path& name, int flags, bool locking, mode_t mode) {
    const std::optional<Place> place = LocateNative(name, true, Errors::FileOpenFailed, Common::Here("Open"));
    if (!place) {
        return nullptr;
    }
    const int folder = place->where.folder.Get();
    const char* leaf = place->where.name.c_str();
    Common::OpenedEntry entry;
    // O_CREAT and O_TRUNC are held back, so this step neither makes nor empties anything; creation
    // is a separate step below, and Adopt still gets the full flags.
    int error = Common::OpenEntry(folder, leaf, flags & ~(O_CREAT | O_TRUNC), Common::EntryKind::Regular, entry);
    if (error == ENOENT && (flags & O_CREAT) != 0) {
        // Made anew, not opened: whatever stands at the name by now is refused, unless it is a regular file that
        // another creator has just made.
        error = Common::CreateEntry(folder, leaf, mode, entry);
        // This is tried only once: if the other creator's file is gone again by then, ENOENT is
        // what gets reported.
        if (error == EEXIST) {
            error = Common::OpenEntry(folder, leaf, flags & ~(O_CREAT | O_TRUNC), Common::EntryKind::Regular, entry);
        }
    }
    if (error != 0) {
        errno = error;
        SetError(ReportPosixError(Errors::FileOpenFailed, Common::Here("Open"), place->path.c_str()));
        return nullptr;
    }
    std::unique_ptr<rio_file> file;
    // Release gives up the descriptor, so `entry` no longer closes it and Adopt takes it over.
    // SetError stores Adopt's outcome whether it failed or not.
    SetError(posix_file::Adopt(file, entry.descriptor.Release(), place->path, flags, locking));
    return file;
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const char16_t* name, bool locking) {
    return Open(NameOf(name), O_RDONLY, locking);
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const iterator* entry, bool locking) {
    return Open(NameOf(entry), O_RDONLY, locking);
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const file_identifier* id, bool locking) {
    return Open(NameOf(id), O_RDONLY, locking);
}

ro_file* posix_dir::DoOpenWrite(const char16_t* name, bool locking) {
    return Open(NameOf(name), O_WRONLY, locking).release();
}

std::unique_ptr<ro_file> posix_dir::OpenWrite(const iterator* entry, bool locking) {
    return Open(NameOf(entry), O_WRONLY, locking);
}

std::unique_ptr<ro_file> posix_dir::OpenWrite(const file_identifier* id, bool locking) {
    return Open(NameOf(id), O_WRONLY, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const char16_t* name, bool locking) {
    return Open(NameOf(name), O_RDWR, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const iterator* entry, bool locking) {
    return Open(NameOf(entry), O_RDWR, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const file_identifier* id, bool locking) {
    return Open(NameOf(id), O_RDWR, locking);
}

rio_file* posix_dir::DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) {
    const Path native = NameOf(name);
    if (!native) {
        return nullptr;
    }
    const mode_t mode = attributes != nullptr ? attributes->mode : kDefaultFileMode;
    std::unique_ptr<rio_file> file = Open(native, O_RDWR | O_CREAT | O_TRUNC, locking, mode);
    // Only a failed open is renamed to a failed creation, with the first error kept as its cause;
    // other codes pass unchanged. NameOf cleared any older error, so the one tested here belongs
    // to this call.
    if (GetError().Code() == Errors::FileOpenFailed.code) {
        SetError(Errors::FileCreateFailed(Common::Here("Create")).WithCause(GetError()));
    }
    return file.release();
}

// Makes the object without reporting a missing directory, so a non-null result does not prove that
// it exists. A name for this same directory shares `folder_`, one beneath it is found from
// `folder_`, and one outside is opened by its path. The caller owns the result.
rio_dir* posix_dir::NewDir(const Path& name) {
    if (!name) {
        return nullptr;
    }
    std::string path = path_;
    Common::NormalizePath(path, *name);
    if (std::optional<std::string> relative = RelativeName(*name)) {
        return new posix_dir(path, relative->empty() ? folder_ : held_folder::Beneath(folder_, std::move(*relative)));
    }
    return new posix_dir(path);
}

rio_dir* posix_dir::DoOpenDir(const char16_t* name) {
    return NewDir(NameOf(name));
}

rio_dir* posix_dir::DoOpenDir(const iterator* entry) {
    return NewDir(NameOf(entry));
}

rio_dir* posix_dir::DoOpenDir(const file_identifier* id) {
    return NewDir(NameOf(id));
}

rio_dir* posix_dir::DoOpenParentDir(const char16_t*& path) {
    const std::size_t lastSlash = std::u16string_view(path).rfind(u'/');
    if (lastSlash == std::u16string_view::npos) {
        return DoOpenDir(u".");
    }
    // The slash is kept so that "/x" opens "/" and not the empty name, which would mean this
    // directory. For "a/b/c" this opens "a/b/" and then moves `path` on to "c". On failure `path`
    // stays where it was.
    rio_dir* parent = DoOpenDir(std::u16string(path, lastSlash + 1).c_str());
    if (parent != nullptr) {
        path += lastSlash + 1;
    }
    return parent;
}

rio_dir* posix_dir::DoOpenSpecialDir(SpecialDir id) {
    switch (id) {
    case SpecialDir::MachineData:
        return new posix_dir("/var/lib");
    case SpecialDir::Temporary:
        return new posix_dir("/tmp");
    case SpecialDir::Logs:
        return new posix_dir("/var/log");
    case SpecialDir::UserData:
    case SpecialDir::UserHome:
        if (const Path home = HomePath()) {
            return new posix_dir(*home);
        }
        SetError(Errors::FileOpenFailed(Common::Here("OpenSpecialDir")));
        return nullptr;
    }
    // Reached only by an `id` that has no case above, since each case returns.
    return rio_dir::DoOpenSpecialDir(id);
}

std::unique_ptr<i_dir::iterator> posix_dir::GetIterator() {
    const int folder = folder_->Descriptor();
    Common::BeforeFileStep(Common::FileStep::Open, folder, ".");
    // An O_PATH descriptor cannot be listed, so "." is opened again through it for reading. Each
    // iterator thereby gets its own place in the listing, and several can run at once.
    Common::UniqueFd listed(folder < 0 ? -1 : openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    entry_iterator::Handle handle(listed ? fdopendir(listed.Get()) : nullptr);
    if (!handle) {
        SetError(ReportPosixError(Errors::FileOpenFailed, Common::Here(), path_.c_str()));
        return nullptr;
    }
    // From here the directory stream owns the descriptor and closes it. Releasing it before
    // fdopendir had succeeded would leak it on failure, and not releasing it would close it twice.
    [[maybe_unused]] const int owned = listed.Release();
    ClearError();
    return std::make_unique<entry_iterator>(Prefix(), std::move(handle));
}

std::unique_ptr<i_dir::iterator> posix_dir::GetIterator(const char16_t* name) {
    return CreateSelfIterator(NameOf(name));
}

// Skips NameOf and so records a missing name itself. An older error need not be cleared here, as
// CreateSelfIterator replaces it with its own outcome.
std::unique_ptr<i_dir::iterator> posix_dir::GetIterator(const file_identifier* id) {
    const char* name = the_identifier::NativeNameOf(id);
    if (name == nullptr) {
        SetError(Errors::FileOpenFailed(Common::Here()));
        return nullptr;
    }
    return CreateSelfIterator(std::string(name));
}

// The empty name resolves to the directory itself in RelativeName.
std::unique_ptr<i_dir::iterator> posix_dir::GetSelfIterator() {
    return CreateSelfIterator(std::string());
}

std::unique_ptr<i_dir::iterator> posix_dir::CreateSelfIterator(const Path& name) {
    // A link at the last name is not followed, so the iterator describes the link and not its
    // target.
    std::optional<Place> place = LocateNative(name, false, Errors::FileReadFailed, Common::Here("GetIterator"));
    if (!place) {
        return nullptr;
    }
    auto entry = std::make_unique<self_iterator>(std::move(place->where), place->path);
    // The iterator's own error moves to the directory first, because HasError on the next line
    // decides whether the caller gets the iterator or null.
    SetError(entry->TakeError());
    return HasError() ? nullptr : std::move(entry);
}

// The text ends in '/'. The pointer leads into `fullPath_`, so it is good only as long as this
// object.
const char16_t* posix_dir::GetFullPath() {
    if (fullPath_.empty()) {
        fullPath_ = NativeToUnicode(Prefix().c_str());
    }
    return fullPath_.c_str();
}

// Compares path text alone, without asking the file system, so one directory reached by two paths
// counts as Elsewhere. Inside means that `other` lies beneath this one: from "/data", "/data/x" is
// Inside, while from "/data/x", "/data" is Elsewhere.
DirLocation posix_dir::CompareLocation(const i_dir* other) {
    const auto* ours = dynamic_cast<const posix_dir*>(other);
    if (ours == nullptr) {
        return DirLocation::Elsewhere;
    }
    if (ours->path_ == path_) {
        return DirLocation::Same;
    }
    return ours->path_.starts_with(Prefix()) ? DirLocation::Inside : DirLocation::Elsewhere;
}

// Orders by bytes, so case matters. An identifier without a native name counts as "", because
// strcmp must not get null; two such identifiers compare equal and come before any non-empty name.
int posix_dir::CompareIdentifiers(const file_identifier* a, const file_identifier* b) {
    const char* first = the_identifier::NativeNameOf(a);
    const char* second = the_identifier::NativeNameOf(b);
    return std::strcmp(first != nullptr ? first : "", second != nullptr ? second : "");
}

// The answer is fixed for the class: neither the path nor the file system mounted there is
// consulted.
std::uint32_t posix_dir::GetFeatures() {
    constexpr std::uint32_t kPosixFeatures = 0x83;
    return kPosixFeatures;
}
