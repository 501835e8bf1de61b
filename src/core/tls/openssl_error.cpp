/*
 * Turns the calling thread's OpenSSL error queue into a Common::Error, either from the newest
 * entry with its details or from all entries as one text. Both ways leave the queue empty, so that
 * old entries are not taken for the cause of a later failure.
 */
#include "core/tls/openssl_error.h"

#include <string>

#include <openssl/err.h>

#include <corvalux/base/text.h>
#include <corvalux/core/network/error_codes.h>

#include "base/or_empty.h"

namespace Corvalux {

Common::Error GetLatestOpenSSLError() {
    const char* file = nullptr;
    const char* function = nullptr;
    const char* data = nullptr;
    int line = 0;
    int flags = 0;
    // Gives the newest entry, where ERR_get_error would take the oldest. A code of 0 means that
    // the queue is empty.
    const unsigned long code = ERR_peek_last_error_all(&file, &line, &function, &data, &flags);

    // Null for a code that has no text registered, hence the fallback below.
    const char* const reason = ERR_reason_error_string(code);
    const std::string text = code == 0
                                 ? "Unknown OpenSSL error."
                                 : Common::FormatString("OpenSSL function {0} failed with error: {1}.",
                                                        {Common::OrEmpty(function), reason ? reason : "unknown error"});
    Common::Error error(kOpenSslErrorCode, Common::Widen(text),
                        {
                            {"openSslErrorCode", std::uint64_t{code}},
                            {"openSslAdditionalMessage", (flags & ERR_TXT_STRING) != 0 ? Common::OrEmpty(data) : ""},
                            {"openSslFile", Common::OrEmpty(file)},
                            {"openSslLine", static_cast<std::uint64_t>(line)},
                            {"openSslFunction", Common::OrEmpty(function)},
                        },
                        Common::Here());
    // The entry's texts belong to the queue, so it is emptied last.
    ERR_clear_error();
    return error;
}

}  // namespace Corvalux

namespace Network {

Common::Error GetSslErrors(std::string_view prefix) {
    if (ERR_peek_error() == 0) {
        return Common::Success;
    }
    std::string text = std::string(prefix) + ": \n";
    // Each call removes the oldest entry, so the text runs from the first failure to the last; 0
    // ends the loop.
    while (const unsigned long code = ERR_get_error()) {
        char entry[120];
        // Cuts a long text to fit the buffer and always terminates it.
        ERR_error_string_n(code, entry, sizeof entry);
        text.append(entry).push_back('\n');
    }
    return {kOpenSslFailure, text.c_str(), Common::Here()};
}

}  // namespace Network
