#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/server.h"
#include "support/process.h"
#include "support/reserved_port.h"
#include "support/temp_dir.h"

namespace Testing {

/// The real example server, in a process of its own, on free ports and in a temporary folder.
class ServerProcess : Common::NonCopyable {
public:
    static constexpr char kPassword[] = "correct horse";
    static constexpr char kJwtKey[] = "the key of the tests, 32 bytes..";

    /// Returns once the server listens. `environment` holds "NAME=value" entries that win over the usual ones.
    explicit ServerProcess(std::vector<std::string> environment = {});
    /// Fails the test unless a server that still runs stops in good order.
    ~ServerProcess();

    /// Starts the server again, on the same ports and with the same folder.
    void Start();
    /// Sends the signal and gives the exit code.
    int Stop(int signal);

    Process& Child() { return *process_; }
    std::uint16_t Port() const { return port_.Port(); }
    std::uint16_t TlsPort() const { return tlsPort_.Port(); }
    std::string Pipe() const { return folder_ / "pipe"; }
    std::string StateFolder() const { return folder_ / "state"; }
    /// The account of the password login: the test's own.
    static std::string User();

    /// The right password, on the plain port and on the TLS port.
    Corvalux::ConnectSettings Plain() const { return Options().Plain(); }
    Corvalux::ConnectSettings Tls() const { return Options().Tls(); }

private:
    Example::ServerOptions Options() const {
        return {.port = Port(), .tlsPort = TlsPort(), .user = User(), .password = kPassword};
    }

    const TempDir folder_;
    const ReservedPort port_;
    const ReservedPort tlsPort_;
    std::vector<std::string> environment_;
    std::optional<Process> process_;
};

}  // namespace Testing
