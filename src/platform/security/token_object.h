#pragma once

#include <atomic>
#include <memory>

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <corvalux/base/bytes.h>
#include <corvalux/base/mutex.h>
#include <corvalux/platform/security_core.h>

#include "platform/security/account.h"

namespace Platform {

class TokenObject;
using TokenRef = boost::intrusive_ptr<const TokenObject>;

/// What a token handle points to. Any thread may use it.
class TokenObject final : public Security::TokenRecord {
public:
    enum class Origin { Credentials, ExternalForm, Process };

    static TokenRef Create(std::shared_ptr<const Account> account, Origin origin, Security::TokenMode mode);

    /// Throws a Common::Error for a null handle.
    static const TokenObject& FromHandle(Security::TokenHandle handle);

    const Identity& GetIdentity() const { return account_->identity; }
    bool StandsForProcess() const;

    /// Valid as long as the token. Throws a Common::Error for a token that may not leave the process.
    Common::ByteView ExternalForm() const;

    friend void intrusive_ptr_add_ref(const TokenObject* token) {
        token->references_.fetch_add(1, std::memory_order_relaxed);
    }
    friend void intrusive_ptr_release(const TokenObject* token) {
        if (token->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete token;
        }
    }

private:
    TokenObject(std::shared_ptr<const Account> account, Origin origin, Security::TokenMode mode);

    mutable std::atomic<std::size_t> references_ = 0;
    const std::shared_ptr<const Account> account_;
    const Security::TokenMode mode_;
    mutable Common::Mutex mutex_;
    mutable Common::Bytes externalForm_ GUARDED_BY(mutex_);
};

}  // namespace Platform
