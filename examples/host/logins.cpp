/*
 * Checks the two kinds of proof that a client can log in with. A password is compared with one
 * stored digest and yields a token for a local account that was looked up at construction; a
 * signed web token is verified and becomes a payload with a subject and perhaps a tenant. Refused
 * logins are returned as errors, not thrown.
 */
#include "host/logins.h"

#include <pwd.h>

#include <ctime>
#include <stdexcept>

#include <jwt.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <corvalux/base/text.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/ipc/message/credentials.h>

#include "host/codes.h"

namespace Example {
namespace {

Security::PosixIds FindAccount(const std::string& user) {
    const passwd* const account = getpwnam(user.c_str());
    if (account == nullptr) {
        throw std::invalid_argument("There is no account \"" + user + "\".");
    }
    // Copied out at once, because getpwnam may reuse its buffer on the next call.
    return {account->pw_uid, account->pw_gid};
}

/// Digests have one length, so comparing them takes a time that tells nothing of the password.
Common::Bytes Digest(const std::u16string& password) {
    Common::Bytes digest(SHA256_DIGEST_LENGTH);
    // Hashes the UTF-16 code units, so "ab" is 4 bytes of input. The stored digest is made from
    // the same form.
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size() * sizeof(char16_t), digest.data());
    return digest;
}

std::u16string Claim(jwt_t* token, const char* name) {
    const char* const value = jwt_get_grant(token, name);
    return Common::Utf8ToUtf16(value != nullptr ? value : "");
}

}  // namespace

PasswordAuthenticator::PasswordAuthenticator(const std::string& user, const std::string& password)
    : user_(Common::Utf8ToUtf16(user)),
      ids_(FindAccount(user)),
      passwordDigest_(Digest(Common::Utf8ToUtf16(password))) {}

Common::Error PasswordAuthenticator::Authenticate(std::uint32_t /*kind*/, const Corvalux::Imp::BufferRef& blob,
                                                  Security::Token& token) {
    const std::optional<Corvalux::PlainCredentials> given = Corvalux::ParsePlainCredentials(blob);
    // A blob that does not parse stops the test before given is read. Both mistakes get one
    // message, so the client does not learn which half was wrong.
    if (!given || CRYPTO_memcmp(Digest(given->password).data(), passwordDigest_.data(), passwordDigest_.size()) != 0 ||
        given->user != user_) {
        return {Codes::kWrongPassword, "The user name or the password is wrong.", Common::Here()};
    }
    token = Security::CreatePosixToken(Common::Here(), ids_);
    return Common::Success;
}

Common::Error JwtVerifier::Decode(const std::string& text, Network::JWT::Payload& payload) {
    jwt_t* decoded = nullptr;
    const int failure = jwt_decode(&decoded, text.c_str(), Common::AsBytes(key_).data(), static_cast<int>(key_.size()));
    // Owned before the first return, so each way out frees it.
    const std::unique_ptr<jwt_t, decltype(&jwt_free)> token(decoded, jwt_free);

    // A token names its own algorithm, so a forger would name "none".
    if (failure != 0 || jwt_get_alg(token.get()) != JWT_ALG_HS256) {
        return {Codes::kInvalidToken, "The token is not signed with this server's key.", Common::Here()};
    }
    const std::time_t now = std::time(nullptr);
    // A missing claim reads as 0, so a token without exp is refused while one without nbf passes.
    // At time 1000 an exp of 1000 is too late, and an nbf of 1000 is early enough.
    if (jwt_get_grant_int(token.get(), "exp") <= now || jwt_get_grant_int(token.get(), "nbf") > now) {
        return {Codes::kInvalidToken, "The token is not valid at this time.", Common::Here()};
    }
    payload.subject = Claim(token.get(), "sub");
    if (const std::u16string tenant = Claim(token.get(), "tenant"); !tenant.empty()) {
        payload.scopes = {{.tenantId = tenant}};
    }
    return Common::Success;
}

}  // namespace Example
