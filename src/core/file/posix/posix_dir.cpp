// Naming, opening and listing the entries of a directory.

#include "core/file/posix/posix_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <corvalux/core/file/name_codec.h>

#include "base/module_path.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/posix_iterators.h"
#include "core/file/posix/the_identifier.h"

namespace Errors = Corvalux::Errors;

namespace {

constexpr mode_t kDefaultFileMode = 0644;

rio_dir* NewDir(const std::optional<std::string>& path) {
    return path ? new posix_dir(*path) : nullptr;
}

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

}  // namespace

std::unique_ptr<rio_dir> OpenCurrentDirectory() {
    // Not on the heap: it must outlast the exit handlers, and yet go with a plug-in that is unloaded.
    static char buffer[PATH_MAX];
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

std::string posix_dir::Prefix() const {
    return path_.size() > 1 ? path_ + '/' : path_;
}

posix_dir::Path posix_dir::GetPath(const char16_t* name) {
    const Path native = ToNative(name);
    return GetPathOfNative(native ? native->c_str() : nullptr);
}

posix_dir::Path posix_dir::GetPath(const iterator* entry) {
    const auto* ours = dynamic_cast<const stat_iterator*>(entry);
    return GetPathOfNative(ours != nullptr && !ours->HasError() ? ours->GetNativeName() : nullptr);
}

posix_dir::Path posix_dir::GetPath(const file_identifier* id) {
    return GetPathOfNative(the_identifier::NativeNameOf(id));
}

posix_dir::Path posix_dir::GetPathOfNative(const char* name) {
    if (name == nullptr) {
        SetError(Errors::FileOpenFailed(Common::Here("GetPath")));
        return std::nullopt;
    }
    ClearError();
    std::string path = path_;
    Common::NormalizePath(path, name);
    return path;
}

std::unique_ptr<rio_file> posix_dir::Open(const Path& path, int flags, bool locking, mode_t mode) {
    std::unique_ptr<rio_file> file;
    if (path) {
        SetError(posix_file::Open(file, *path, flags, locking, mode));
    }
    return file;
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const char16_t* name, bool locking) {
    return Open(GetPath(name), O_RDONLY, locking);
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const iterator* entry, bool locking) {
    return Open(GetPath(entry), O_RDONLY, locking);
}

std::unique_ptr<ri_file> posix_dir::OpenRead(const file_identifier* id, bool locking) {
    return Open(GetPath(id), O_RDONLY, locking);
}

ro_file* posix_dir::DoOpenWrite(const char16_t* name, bool locking) {
    return Open(GetPath(name), O_WRONLY, locking).release();
}

std::unique_ptr<ro_file> posix_dir::OpenWrite(const iterator* entry, bool locking) {
    return Open(GetPath(entry), O_WRONLY, locking);
}

std::unique_ptr<ro_file> posix_dir::OpenWrite(const file_identifier* id, bool locking) {
    return Open(GetPath(id), O_WRONLY, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const char16_t* name, bool locking) {
    return Open(GetPath(name), O_RDWR, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const iterator* entry, bool locking) {
    return Open(GetPath(entry), O_RDWR, locking);
}

std::unique_ptr<rio_file> posix_dir::OpenReadWrite(const file_identifier* id, bool locking) {
    return Open(GetPath(id), O_RDWR, locking);
}

rio_file* posix_dir::DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) {
    const Path path = GetPath(name);
    if (!path) {
        return nullptr;
    }
    const mode_t mode = attributes != nullptr ? attributes->mode : kDefaultFileMode;
    std::unique_ptr<rio_file> file = Open(path, O_RDWR | O_CREAT | O_TRUNC, locking, mode);
    if (GetError().Code() == Errors::FileOpenFailed.code) {
        SetError(Errors::FileCreateFailed(Common::Here("Create")).WithCause(GetError()));
    }
    return file.release();
}

rio_dir* posix_dir::DoOpenDir(const char16_t* name) {
    return NewDir(GetPath(name));
}

rio_dir* posix_dir::DoOpenDir(const iterator* entry) {
    return NewDir(GetPath(entry));
}

rio_dir* posix_dir::DoOpenDir(const file_identifier* id) {
    return NewDir(GetPath(id));
}

rio_dir* posix_dir::DoOpenParentDir(const char16_t*& path) {
    const std::size_t lastSlash = std::u16string_view(path).rfind(u'/');
    if (lastSlash == std::u16string_view::npos) {
        return DoOpenDir(u".");
    }
    rio_dir* parent = DoOpenDir(std::u16string(path, lastSlash + 1).c_str());
    if (parent != nullptr) {
        path += lastSlash + 1;
    }
    return parent;
}

rio_dir* posix_dir::DoOpenSpecialDir(SpecialDir id) {
    switch (id) {
    case SpecialDir::MachineData:
        return NewDir("/var/lib");
    case SpecialDir::Temporary:
        return NewDir("/tmp");
    case SpecialDir::Logs:
        return NewDir("/var/log");
    case SpecialDir::UserData:
    case SpecialDir::UserHome:
        if (const Path home = HomePath()) {
            return NewDir(home);
        }
        SetError(Errors::FileOpenFailed(Common::Here("OpenSpecialDir")));
        return nullptr;
    }
    return rio_dir::DoOpenSpecialDir(id);
}

std::unique_ptr<i_dir::iterator> posix_dir::GetIterator() {
    entry_iterator::Handle handle(opendir(path_.c_str()));
    if (!handle) {
        SetError(ReportPosixError(Errors::FileOpenFailed, Common::Here(), path_.c_str()));
        return nullptr;
    }
    ClearError();
    return std::make_unique<entry_iterator>(Prefix(), std::move(handle));
}

std::unique_ptr<i_dir::iterator> posix_dir::GetIterator(const char16_t* name) {
    const Path path = GetPath(name);
    return path ? CreateSelfIterator(*path) : nullptr;
}

std::unique_ptr<i_dir::iterator> posix_dir::GetIterator(const file_identifier* id) {
    const char* name = the_identifier::NativeNameOf(id);
    if (name == nullptr) {
        SetError(Errors::FileOpenFailed(Common::Here()));
        return nullptr;
    }
    return CreateSelfIterator(Prefix() + name);
}

std::unique_ptr<i_dir::iterator> posix_dir::GetSelfIterator() {
    return CreateSelfIterator(path_);
}

std::unique_ptr<i_dir::iterator> posix_dir::CreateSelfIterator(const std::string& path) {
    auto entry = std::make_unique<self_iterator>(path);
    SetError(entry->TakeError());
    return HasError() ? nullptr : std::move(entry);
}

const char16_t* posix_dir::GetFullPath() {
    if (fullPath_.empty()) {
        fullPath_ = NativeToUnicode(Prefix().c_str());
    }
    return fullPath_.c_str();
}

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

int posix_dir::CompareIdentifiers(const file_identifier* a, const file_identifier* b) {
    const char* first = the_identifier::NativeNameOf(a);
    const char* second = the_identifier::NativeNameOf(b);
    return std::strcmp(first != nullptr ? first : "", second != nullptr ? second : "");
}

std::uint32_t posix_dir::GetFeatures() {
    constexpr std::uint32_t kPosixFeatures = 0x83;
    return kPosixFeatures;
}
