#include "core/network/client_auth.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "base/immortal.h"
#include "base/or_empty.h"

namespace Network {
namespace {

class DefClientAuthHandler final : public ClientAuthHandler {
public:
    DefClientAuthHandler(ClientAuthKind kind, std::u16string_view user, std::u16string_view password) : kind_(kind) {
        if (kind == ClientAuthKind::UserAndPassword) {
            // Sized once, since growing would leave a copy behind. The zeros that remain are the two terminators.
            blob_.resize(user.size() + 1 + password.size() + 1);
            user.copy(blob_.data(), user.size());
            password.copy(blob_.data() + user.size() + 1, password.size());
        }
    }

    ~DefClientAuthHandler() override { Wipe(); }

    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(blob_.size() * sizeof(char16_t)); }

    ClientAuthStatus GetToken(void* buffer, std::uint32_t& size) override {
        if (kind_ == ClientAuthKind::Implicit || kind_ == ClientAuthKind::ImplicitAlternative) {
            return ClientAuthStatus::Success;
        }
        if (blob_.empty() || size < GetSize()) {
            return ClientAuthStatus::Failure;
        }
        size = GetSize();
        std::memcpy(buffer, blob_.data(), size);
        Wipe();
        return ClientAuthStatus::Success;
    }

private:
    void Wipe() {
        if (!blob_.empty()) {
            explicit_bzero(blob_.data(), GetSize());
            blob_.clear();
        }
    }

    const ClientAuthKind kind_;
    std::vector<char16_t> blob_;
};

class DefClientAuthProvider final : public ClientAuthProvider {
public:
    ClientAuthKind GetKind() const override { return ClientAuthKind::ImplicitAlternative; }

    std::unique_ptr<ClientAuthHandler> CreateHandler(ClientAuthKind kind, void*, const char16_t* user,
                                                     const char16_t* password) const override {
        return std::make_unique<DefClientAuthHandler>(kind, Common::OrEmpty(user), Common::OrEmpty(password));
    }
};

}  // namespace

const ClientAuthProvider& GetDefaultClientAuthProvider() {
    static Common::Immortal<DefClientAuthProvider> provider;
    return *provider;
}

}  // namespace Network
