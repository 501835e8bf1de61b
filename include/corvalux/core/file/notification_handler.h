#pragma once

#include <atomic>
#include <cstdint>

class rio_dir;

/// Hears of changes to a directory; see i_dir::EnableNotification.
///
/// One thread polls the modification times of the registered directories: each about once a second, and less often
/// when there are more than ten. The first look only notes the time. A directory that vanishes or comes back has
/// changed too. After a report the directory is left alone until CheckNotification or EnableNotification re-arms it;
/// what changed in between is reported then.
///
/// The handler is counted and starts with one reference, its creator's. A report that is under way keeps a reference,
/// and may still arrive after the registration has ended.
class NotificationHandler {
public:
    /// Runs on the polling thread with no lock held. `directory` lives only for the call; it is an object of its own
    /// that shares the registration, so re-arm through it.
    virtual void OnChange(rio_dir* directory) = 0;

    void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Destroy();
        }
    }

protected:
    virtual ~NotificationHandler() = default;

    /// Called by whichever thread releases the last reference.
    virtual void Destroy() = 0;

private:
    std::atomic<std::uint64_t> references_{1};
};
