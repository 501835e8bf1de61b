#pragma once

#include <string>
#include <utility>

#include <corvalux/platform/security_core.h>

namespace Security {

class TokenSource;

/// Stands for a user: one counted reference to a token of the security core, or nothing.
/// The token itself never changes, so copies may be used and dropped on any thread.
class Token {
public:
    Token() = default;

    /// Takes a reference of its own. Throws a Common::Error for a null handle.
    explicit Token(TokenHandle handle);

    /// The source's token; empty for an empty source.
    explicit Token(const TokenSource& source);

    Token(const Token& other) noexcept;
    Token(Token&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    ~Token() { Reset(); }

    Token& operator=(Token other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    Token& operator=(const TokenSource& source) { return *this = Token(source); }

    void Reset() noexcept;
    bool IsEmpty() const { return handle_ == nullptr; }

    /// Borrows the handle; null for an empty token.
    TokenHandle Handle() const { return handle_; }

    /// What the token says of its user. Asking an empty token is reported as a failed assertion, and gives nothing.
    std::u16string UserName() const;
    std::u16string FullName() const;
    bool Has(TokenFlag flag) const;
    std::uint8_t Type() const;

    /// Whether the user belongs to `group`. Throws the security core's Common::Error.
    bool CheckGroupMembership(GroupId group) const;

private:
    TokenHandle handle_ = nullptr;
};

/// Holds a token that may be missing, for code that must not go on without one.
class TokenSource {
public:
    TokenSource() = default;
    explicit TokenSource(Token token) : token_(std::move(token)) {}

    bool IsEmpty() const { return token_.IsEmpty(); }

    /// Never gives an empty token: throws the Common::Error "No security token on source." instead.
    Token GetToken() const;

private:
    Token token_;
};

}  // namespace Security
