#pragma once

#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

#include "platform/security/credentials.h"
#include "platform/security/token_object.h"

namespace Platform {

/// Who one thread acts as. Only that thread uses the object.
class ThreadIdentity : Common::NonCopyable {
public:
    /// Finds out whether the calling thread was started by one that was impersonating.
    ThreadIdentity();

    /// On failure the thread acts as it did before.
    Common::Error Impersonate(const TokenObject& token);
    Common::Error Reset();

    /// Null while the thread acts as the process.
    TokenRef ImpersonationToken();
    TokenRef ProcessToken() const;

private:
    /// For a thread that acts as the process.
    Common::Error Switch(const TokenObject& token);

    /// Null also for an inherited identity, until somebody asks for its token.
    TokenRef token_;
    /// The process's credentials, for as long as the thread has others.
    std::shared_ptr<const Credentials> own_;
};

}  // namespace Platform
