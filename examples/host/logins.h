#pragma once

#include <string>

#include <corvalux/ipc/session/authentication.h>
#include <corvalux/platform/security_core.h>

namespace Example {

/// Lets one local account log in with one password.
class PasswordAuthenticator final : public Corvalux::Authenticator {
public:
    /// Throws std::invalid_argument when the user database has no such account.
    PasswordAuthenticator(const std::string& user, const std::string& password);

    Common::Error Authenticate(std::uint32_t kind, const Corvalux::Imp::BufferRef& blob,
                               Security::Token& token) override;

private:
    const std::u16string user_;
    const Security::PosixIds ids_;
    const Common::Bytes passwordDigest_;
};

/// Accepts a JSON Web Token that is signed with HS256 under one key and has not expired.
/// Its claim "tenant" becomes its one scope.
class JwtVerifier final : public Corvalux::JwtCallback {
public:
    explicit JwtVerifier(std::string key) : key_(std::move(key)) {}

    Common::Error Decode(const std::string& text, Network::JWT::Payload& payload) override;

private:
    const std::string key_;
};

}  // namespace Example
