#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/file/notification_handler.h>

/// A directory's registration with the polling thread, which ends with the last reference: the directory holds one,
/// and so does a report that is under way. Any thread may call.
class NotificationRecord : public std::enable_shared_from_this<NotificationRecord>, Common::NonCopyable {
public:
    /// Tells the handler of a change, on the polling thread and with no lock held.
    using Reporter = void (*)(const std::shared_ptr<NotificationRecord>& record, NotificationHandler& handler);

    /// Makes a record that is not armed yet. Fails when the polling thread cannot be started.
    static Common::Error Create(std::shared_ptr<NotificationRecord>& record, const std::string& path,
                                Reporter reporter);
    ~NotificationRecord();

    const std::string& Path() const { return path_; }

    /// Takes a reference to the handler, and releases the one before it.
    void SetHandler(NotificationHandler& handler);

    /// Has the directory polled until a change is reported. A handler must have been set.
    void Arm();

private:
    class Poller;

    /// What a look at the directory finds.
    struct State {
        bool exists = false;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;

        bool operator==(const State&) const = default;
    };

    NotificationRecord(std::string path, Reporter reporter) : path_(std::move(path)), reporter_(reporter) {}

    /// Looks at the directory, and says whether it differs from the look before.
    bool HasChanged();

    const std::string path_;
    const Reporter reporter_;

    // The poller's mutex guards the rest.
    std::shared_ptr<NotificationHandler> handler_;
    std::optional<State> seen_;
    bool queued_ = false;
};
