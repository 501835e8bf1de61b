// A directory's registration for change notification.

#include <corvalux/core/catalog/errors.h>

#include "core/file/posix/change_notification.h"
#include "core/file/posix/posix_dir.h"

namespace Errors = Corvalux::Errors;

void posix_dir::EnableNotification(NotificationHandler* handler) {
    ClearError();
    if (handler == nullptr) {
        notification_.reset();
        return;
    }
    if (!notification_) {
        if (const Common::Error error = NotificationRecord::Create(notification_, path_, ReportChange)) {
            return SetError(Errors::FileOpenFailed(Common::Here()).WithCause(error));
        }
    }
    notification_->SetHandler(*handler);
    notification_->Arm();
}

void posix_dir::CheckNotification() {
    if (notification_) {
        notification_->Arm();
    }
}

void posix_dir::ReportChange(const std::shared_ptr<NotificationRecord>& record, NotificationHandler& handler) {
    // The directory that registered belongs to another thread, which may destroy it at any moment.
    posix_dir directory(record->Path());
    directory.notification_ = record;
    handler.OnChange(&directory);
}
