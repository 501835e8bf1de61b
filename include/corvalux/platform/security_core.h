#pragma once

#include <cstddef>
#include <cstdint>

#include <corvalux/base/export.h>

// The security core: tokens, which stand for users, and the identity that each thread acts under.
//
// This is the interface for whoever replaces the core. Everyone else uses the wrappers in <corvalux/core/security/>.
// Any thread may call any function. Those that return an int give 0 for success; after any other result
// Security_GetLastError has the reason. A token that a function hands out carries one reference, which the caller
// owns. A location is the identifier of the caller's Common::ErrorLocation, for cores that keep track of their tokens.

namespace Security {

/// The type of a token that stands for a POSIX user, the only type that this core knows.
inline constexpr std::uint8_t kPosixTokenType = 2;

/// The bits of a token's flag word.
enum class TokenFlag : std::uint32_t {
    External = 1U << 0,       ///< Made from the external form, and travels in it.
    Process = 1U << 1,        ///< Stands for this process, whichever user it runs as; needs no switch.
    Administrator = 1U << 3,  ///< The user is root.
    Privileged = 1U << 5,     ///< The user is root or belongs to root's group.
};

/// The part of a token that anyone may read. It never changes, and its texts live as long as the token.
struct TokenRecord {
    std::uint8_t type = 0;
    std::uint8_t reserved[15] = {};
    const char16_t* userName = nullptr;  ///< The login name; the user id in digits for a user without an account.
    const char16_t* fullName = nullptr;  ///< The name of the person. Null means empty, for both texts.
    std::uint32_t flags = 0;
};

static_assert(offsetof(TokenRecord, userName) == 16 && offsetof(TokenRecord, fullName) == 24 &&
              offsetof(TokenRecord, flags) == 32);

using TokenHandle = const TokenRecord*;

/// The forms in which a token can be read, and from which one can be made.
enum class ViewKind : std::uint32_t {
    External = 2,  ///< An ExternalBytes.
    Posix = 3,     ///< A PosixIds.
};

struct PosixIds {
    std::uint32_t uid;
    std::uint32_t gid;
};

/// A token's external form. The bytes belong to the token that they were read from.
struct ExternalBytes {
    const std::uint8_t* bytes;
    std::uint32_t length;
};

/// Whether a new token may leave the process.
enum class TokenMode : std::uint32_t {
    Local = 0,      ///< It has no external form.
    Delegable = 1,  ///< Its external form can be read and passed on.
};

/// A group, by its POSIX group id.
using GroupId = std::uint32_t;

/// The fewest bytes that Security_SetSealKey accepts.
inline constexpr std::size_t kMinSealKeySize = 16;

/// The codes of the errors that this core reports.
namespace CoreErrors {
inline constexpr std::uint32_t kInvalidArgument = 0x2740101;
inline constexpr std::uint32_t kInvalidSeal = 0x2740102;
inline constexpr std::uint32_t kNotDelegable = 0x2740103;
inline constexpr std::uint32_t kSwitchFailed = 0x2740104;
inline constexpr std::uint32_t kSystemFailure = 0x2740105;
}  // namespace CoreErrors

}  // namespace Security

extern "C" {

/// Makes a token from `view`, which points to the record that `kind` names.
///
/// The names and the supplementary groups come from the user database, as it stood at most a second ago. An external
/// form is believed only if it carries the seal of this process's key (see Security_SetSealKey).
CORVALUX_EXPORT int Security_CreateToken(std::uint64_t location, std::uint8_t type, Security::ViewKind kind,
                                         const void* view, Security::TokenMode mode, Security::TokenHandle* token);

CORVALUX_EXPORT void Security_IncRefCount(Security::TokenHandle token);
CORVALUX_EXPORT void Security_DecRefCount(Security::TokenHandle token);

/// Fills `view`, which points to the record that `kind` names.
/// The external form is as good as a password: whoever holds it is that user to every process that has the key.
CORVALUX_EXPORT int Security_GetView(Security::TokenHandle token, Security::ViewKind kind, void* view);

/// Makes the calling thread, and no other, act as `token`: it takes the token's effective user, group and
/// supplementary groups. On failure the thread acts as it did before.
///
/// A process that may not switch users succeeds only for its own user and group, and then keeps its own
/// supplementary groups. The real and saved user stay as they are, which is the way back: impersonation makes the
/// kernel check a trusted routine's accesses, and does not confine hostile code or a program that the thread starts.
/// After the first switch the kernel writes no core dump of the process, unless fs.suid_dumpable allows it.
///
/// A host may drop its privileges at any time at which no thread acts as another user. (glibc applies setuid() and
/// its kin to every thread, and ends the process when one of them may not follow.)
CORVALUX_EXPORT int Security_Impersonate(Security::TokenHandle token);

/// Makes the calling thread act as the process again.
CORVALUX_EXPORT int Security_ResetImpersonation();

/// Gives a token for the process as it runs now, also on a thread that is impersonating.
CORVALUX_EXPORT int Security_QueryProcessToken(std::uint64_t location, Security::TokenHandle* token);

/// Gives the token that the calling thread acts as, or null when it acts as the process.
/// The kernel hands a thread's identity on to the threads that it starts; they count as impersonating too.
CORVALUX_EXPORT int Security_QueryImpersonationToken(std::uint64_t location, Security::TokenHandle* token);

/// Sets `isMember` to 1 when `group` is the token's group or one of its supplementary groups, and to 0 otherwise.
CORVALUX_EXPORT int Security_CheckGroupMembership(Security::TokenHandle token, Security::GroupId group, int* isMember);

/// Takes the reason for the calling thread's last failure, in the binary form of Common::Error.
/// The caller frees `bytes` with delete[]. They are null when there is no reason to give.
CORVALUX_EXPORT void Security_GetLastError(std::uint8_t** bytes, std::uint32_t* length);

/// Sets the secret with which external forms are sealed and checked; processes that share it believe each other's.
/// Until it is set, each process has a random key of its own. A token is sealed when its external form is first read.
CORVALUX_EXPORT int Security_SetSealKey(const void* key, std::size_t size);
}
