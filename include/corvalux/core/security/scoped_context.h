#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/security/token.h>

namespace Security {

/// Makes the calling thread act as a token for as long as the object lives. Scopes nest; each ends on the thread on
/// which it began.
///
///     Security::ScopedContext asCaller(Common::Here(), token);
///     OpenTheFile();  // The kernel checks the caller's rights, not ours.
class ScopedContext : Common::NonCopyable {
public:
    /// Throws the Common::Error "Cannot switch security context." with its cause; the thread then acts as before.
    ScopedContext(const Common::ErrorLocation& location, const Token& token);

    /// Gives the thread its former identity back. If that fails the process aborts, rather than run on as someone else.
    virtual ~ScopedContext();

private:
    void Enter(const Common::ErrorLocation& location);

    Token saved_;
    Token token_;
    bool released_ = false;
};

}  // namespace Security
