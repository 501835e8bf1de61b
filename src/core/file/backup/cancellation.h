#pragma once

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/backup.h>

/// "Canceled." if there is a callback and it asks to stop.
inline Common::Error CheckCanceled(BackupRestoreCallback* callback, const Common::ErrorLocation& location) {
    if (callback != nullptr && callback->IsCanceled()) {
        return Corvalux::Errors::FileOperationCanceled(location);
    }
    return Common::Success;
}
