#pragma once

#include <unistd.h>

#include <string>

#include "host/client.h"
#include "host/server.h"
#include "support/reserved_port.h"

namespace Soak {

/// The folder, the ports and the account of an example server that is not run as the example's program.
class Site {
public:
    /// The folder keeps the certificate and its pin from one server to the next.
    explicit Site(const std::string& folder, uid_t user = geteuid());

    Example::ServerOptions ServerOptions() const { return options_; }
    Corvalux::ConnectSettings Plain() const { return options_.Plain(); }
    Corvalux::ConnectSettings Tls() const { return options_.Tls(); }

private:
    const Testing::ReservedPort port_;
    const Testing::ReservedPort tlsPort_;
    const Example::ServerOptions options_;
};

/// Both halves of the library in this process, initialised for as long as it lives.
class WholeHost {
public:
    explicit WholeHost(const std::string& folder);

    /// Logs in by each road, and makes calls that succeed, fail and are cancelled. Throws if one ends otherwise.
    void MakeTraffic() const;

private:
    const Site site_;
    const Example::Server server_;
    const Example::Client client_;
};

}  // namespace Soak
