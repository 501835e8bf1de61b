#include "ipc/transport/poller.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <event2/event.h>
#include <event2/thread.h>

#include <corvalux/base/unique_fd.h>
#include <corvalux/core/catalog/errors.h>

#include "base/c_handle.h"

namespace Corvalux::Libevent {

namespace {

short FlagsFor(Watch::Condition condition) {
    switch (condition) {
    case Watch::Condition::Readable:
        return EV_READ | EV_PERSIST;
    case Watch::Condition::Writable:
        return EV_WRITE | EV_PERSIST;
    case Watch::Condition::Signalled:
        return EV_READ | EV_PERSIST | EV_ET;
    case Watch::Condition::Elapsed:
        break;
    }
    return 0;
}

// An event base takes three descriptors, and libevent ends the process if it gets the first and not the other two.
bool DescriptorsSuffice() {
    std::array<Common::UniqueFd, 3> probes;
    return std::all_of(probes.begin(), probes.end(), [](Common::UniqueFd& probe) {
        probe.Reset(eventfd(0, EFD_CLOEXEC));
        return static_cast<bool>(probe);
    });
}

}  // namespace

Common::Error InitThreading() {
    evthread_use_pthreads();
    return Common::Success;
}

Poller::Poller() {
    const Common::CHandle<event_config, event_config_free> config(event_config_new());
    if (config && DescriptorsSuffice()) {
        // The environment must not choose a method of waiting that cannot tell edges.
        event_config_set_flag(config.get(), EVENT_BASE_FLAG_NOLOCK | EVENT_BASE_FLAG_IGNORE_ENV);
        event_config_require_features(config.get(), EV_FEATURE_ET);
        base_ = event_base_new_with_config(config.get());
    }
    if (base_ == nullptr) {
        const int reason = errno;
        throw Errors::CreateEventLoopFailed(Common::Here("IoBase")).WithErrno(reason);
    }
}

void Poller::Close() {
    if (base_ != nullptr) {
        event_base_free(std::exchange(base_, nullptr));
    }
}

bool Poller::Poll(bool block) {
    return event_base_loop(base_, block ? EVLOOP_ONCE : EVLOOP_ONCE | EVLOOP_NONBLOCK) != -1;
}

void Watch::FreeEvent::operator()(event* handle) const {
    event_free(handle);
}

bool Watch::CreateEvent(int fd) {
    if (!event_) {
        const auto fire = [](evutil_socket_t, short, void* watch) { static_cast<Watch*>(watch)->Fire(); };
        event_.reset(event_new(poller_.base_, fd, FlagsFor(condition_), fire, this));
    }
    return event_ != nullptr;
}

bool Watch::SetEnabled(int fd, bool enabled) {
    if (enabled == enabled_) {
        return true;
    }
    if (!CreateEvent(fd) || (enabled ? event_add(event_.get(), nullptr) : event_del(event_.get())) != 0) {
        return false;
    }
    enabled_ = enabled;
    return true;
}

bool Watch::StartTimer(std::uint32_t milliseconds) {
    const timeval delay{milliseconds / 1000, milliseconds % 1000 * 1000};
    fired_ = false;
    return CreateEvent(-1) && event_add(event_.get(), &delay) == 0;
}

void Watch::Reset() {
    event_.reset();
    enabled_ = false;
    fired_ = false;
}

void Watch::Fire() {
    fired_ = true;
    watcher_.OnFired();
}

bool Watch::TakeFired() {
    return std::exchange(fired_, false);
}

}  // namespace Corvalux::Libevent
