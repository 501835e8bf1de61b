#include "core/tls/groups.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "base/c_handle.h"
#include "base/scope_exit.h"

namespace Corvalux {
namespace {

// Named here as the ciphers are, so that a system-wide default that puts P-384 first cannot make each handshake cost
// four times as much. X448 comes last: it is slow, but stock OpenSSL offers it, and some peers may offer nothing else.
constexpr const char* kWantedGroups[] = {"X25519", "P-256", "P-384", "P-521", "X448"};

}  // namespace

std::string KnownGroups(std::span<const char* const> wanted) {
    const Common::ScopeExit emptyQueue(ERR_clear_error);
    const Common::CHandle<SSL_CTX, SSL_CTX_free> probe(SSL_CTX_new(TLS_method()));
    std::string known;
    for (const char* name : wanted) {
        if (probe && SSL_CTX_set1_groups_list(probe.get(), name) == 1) {
            known += (known.empty() ? "" : ":") + std::string(name);
        }
    }
    return known;
}

const std::string& OfferedGroups() {
    static const std::string groups = KnownGroups(kWantedGroups);
    return groups;
}

}  // namespace Corvalux
