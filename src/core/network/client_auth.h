#pragma once

#include <cstdint>
#include <memory>

namespace Network {

enum class ClientAuthKind : std::uint32_t {
    /// The blob is the user name and then the password, each in UTF-16 with its terminating NUL.
    UserAndPassword = 0,
    /// Two kinds for which there is nothing to send.
    Implicit = 32,
    ImplicitAlternative = 64,
};

enum class ClientAuthStatus : std::uint32_t { Success = 0, Failure = 2 };

/// Holds the credentials blob of one logon, and wipes it when it is handed out or no longer needed.
class ClientAuthHandler {
public:
    virtual ~ClientAuthHandler() = default;

    /// The size of the blob in bytes.
    virtual std::uint32_t GetSize() const = 0;

    /// Moves the blob into `buffer`, which has room for `size` bytes, and sets `size`. Fails, changing nothing, if the
    /// buffer is too small or there is no blob (any more). The implicit kinds succeed and change nothing.
    virtual ClientAuthStatus GetToken(void* buffer, std::uint32_t& size) = 0;
};

class ClientAuthProvider {
public:
    virtual ~ClientAuthProvider() = default;

    /// The kind of credentials that the provider is meant for.
    virtual ClientAuthKind GetKind() const = 0;

    /// A null user name or password counts as empty. What `context` means is up to the provider.
    virtual std::unique_ptr<ClientAuthHandler> CreateHandler(ClientAuthKind kind, void* context, const char16_t* user,
                                                             const char16_t* password) const = 0;
};

/// Lives as long as the process, and may be used by any thread.
const ClientAuthProvider& GetDefaultClientAuthProvider();

}  // namespace Network
