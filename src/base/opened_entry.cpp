#include "base/opened_entry.h"

#include <fcntl.h>

#include "base/file_step.h"

namespace Common {
namespace {

constexpr int kAlwaysFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kOpenAttempts = 3;

bool IsOfKind(mode_t mode, EntryKind kind) {
    switch (kind) {
    case EntryKind::Regular:
        return S_ISREG(mode);
    case EntryKind::Folder:
        return S_ISDIR(mode);
    case EntryKind::Any:
        return true;
    }
    return false;
}

/// The number of a file that has just been removed is often given to the next one made, so the type is compared too.
bool IsSame(const struct stat64& a, const struct stat64& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

int Errno() {
    return errno != 0 ? errno : EIO;
}

/// One look and one open.
int TryOpenEntry(int folder, const char* name, int flags, EntryKind kind, OpenedEntry& entry) {
    struct stat64 looked = {};
    BeforeFileStep(FileStep::Look, folder, name);
    if (fstatat64(folder, name, &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        return Errno();
    }
    if (S_ISLNK(looked.st_mode) && kind != EntryKind::Any) {
        return ELOOP;
    }
    if (!IsOfKind(looked.st_mode, kind)) {
        return kWrongKind;
    }
    BeforeFileStep(FileStep::Open, folder, name);
    UniqueFd opened(openat(folder, name, flags | kAlwaysFlags));
    if (!opened) {
        return Errno();
    }
    if (fstat64(opened.Get(), &entry.status) != 0) {
        return Errno();
    }
    if (!IsSame(looked, entry.status)) {
        return kEntryChanged;
    }
    entry.descriptor = std::move(opened);
    return 0;
}

}  // namespace

int OpenEntry(int folder, const char* name, int flags, EntryKind kind, OpenedEntry& entry) {
    // A writer that renames a new file over the name, as the registry's do, changes the entry between a look and an
    // open too. Only somebody who keeps changing it fails the open.
    int error = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        error = TryOpenEntry(folder, name, flags, kind, entry);
        if (error != kEntryChanged) {
            break;
        }
    }
    return error;
}

int CreateEntry(int folder, const char* name, mode_t mode, OpenedEntry& entry) {
    BeforeFileStep(FileStep::Create, folder, name);
    UniqueFd created(openat(folder, name, O_RDWR | O_CREAT | O_EXCL | kAlwaysFlags, mode));
    if (!created || fstat64(created.Get(), &entry.status) != 0) {
        return Errno();
    }
    entry.descriptor = std::move(created);
    return 0;
}

bool StandsAt(int folder, const char* name, const struct stat64& held) {
    struct stat64 status = {};
    return fstatat64(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && IsSame(status, held);
}

}  // namespace Common
