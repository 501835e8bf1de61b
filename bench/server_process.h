#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <corvalux/ipc/client/connect_settings.h>

#include "host/server.h"

namespace Bench {

/// A message to the first route is answered on the second, with the end of its body.
inline constexpr char kRequestRoute[] = "/bench/request";
inline constexpr char kReplyRoute[] = "/bench/reply";
inline constexpr std::size_t kReplySize = 64;

/// The example's server with that route added, in a child process, on free ports and with a password of its own.
class ServerProcess : Common::NonCopyable {
public:
    /// Returns once the server listens. It forks, so no thread may have been started yet. `folder` is created.
    explicit ServerProcess(const std::string& folder);
    ~ServerProcess();

    /// Each logs in with the password.
    Corvalux::ConnectSettings Plain() const { return options_.Plain(); }
    Corvalux::ConnectSettings Tls() const { return options_.Tls(); }

    double ResidentKib() const;
    pid_t Pid() const { return pid_; }

private:
    Example::ServerOptions options_;
    pid_t pid_ = 0;
};

}  // namespace Bench
