#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

namespace Binding {
class AccessPoint;
}

namespace Corvalux {

/// Hears, for the host, when a connection begins and ends. A connect that fails tells it nothing.
///
/// The end is reported on the thread that causes it: a loop thread, which must neither block nor connect, or the one
/// that destroys the access point or de-initialises the client. The access point may be half destroyed by then, so
/// OnFailed and OnDisconnected use it only to tell connections apart.
class ConnectionObserver : Common::NonCopyable {
public:
    virtual ~ConnectionObserver() = default;

    /// Called once, on the connecting thread, before the access point is handed out. The other calls come after it.
    virtual void OnConnected(Binding::AccessPoint* accessPoint) = 0;
    /// Called once, last.
    virtual void OnDisconnected(Binding::AccessPoint* accessPoint) = 0;
    /// Called just before OnDisconnected if the connection has failed.
    virtual void OnFailed(Binding::AccessPoint* accessPoint, const Common::Error& error) = 0;
};

}  // namespace Corvalux
