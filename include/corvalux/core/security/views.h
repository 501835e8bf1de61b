#pragma once

#include <cstdint>
#include <string>

#include <corvalux/core/security/token.h>

namespace Security {

/// A token as the kernel knows it.
struct PosixView : PosixIds {
    /// The fields of a token's record by their position, whatever a security core keeps in them.
    /// Token has the same fields under the meanings that the core of this library gives them.
    static std::u16string StringField2(const Token& token) { return token.UserName(); }
    static std::u16string StringField3(const Token& token) { return token.FullName(); }
    static bool FlagBit0(const Token& token) { return token.Has(TokenFlag::External); }
    static bool FlagBit1(const Token& token) { return token.Has(TokenFlag::Process); }
    static bool FlagBit3(const Token& token) { return token.Has(TokenFlag::Administrator); }
    static bool FlagBit5(const Token& token) { return token.Has(TokenFlag::Privileged); }
};

/// A token as it travels to another process. The bytes live as long as the token, and are as secret as a password.
struct ExternalView : ExternalBytes {
    /// The byte that travels ahead of the others.
    static std::uint8_t Type(const Token& token) { return token.Type(); }
};

/// Both throw the security core's Common::Error when the token has no such view.
PosixView GetPosixView(const Token& token);
ExternalView GetExternalView(const Token& token);

}  // namespace Security
