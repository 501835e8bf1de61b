#include "ipc/transport/socket_error.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/sslerr.h>

#include <corvalux/base/text.h>

namespace Corvalux::Libevent {

namespace {

Common::Error Describe(std::uint32_t code, const std::string& reason, std::uint64_t number,
                       const Common::ErrorLocation& location) {
    return {code, Common::Widen("SocketError: " + reason), {{"Code", number}}, location};
}

}  // namespace

std::string ErrnoText(int errnum) {
    char room[256];
    return strerror_r(errnum, room, sizeof room);
}

Common::Error SocketError(int errnum, const Common::ErrorLocation& location) {
    if (errnum == 0) {
        return {kSocketErrorCode, "SocketError not found.", location};
    }
    return Describe(kSocketErrorCode, ErrnoText(errnum), static_cast<std::uint64_t>(errnum), location);
}

Common::Error TakeTlsError(const Common::ErrorLocation& location) {
    const unsigned long number = ERR_peek_last_error();
    ERR_clear_error();
    if (number == 0) {
        return {kTlsErrorCode, "SSL error not found.", location};
    }
    char reason[256];
    ERR_error_string_n(number, reason, sizeof reason);
    const bool refused = number == ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED);
    return Describe(refused ? kTlsVerifyErrorCode : kTlsErrorCode, reason, number, location);
}

}  // namespace Corvalux::Libevent
