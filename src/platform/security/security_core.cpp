#include <algorithm>

#include <corvalux/platform/security_core.h>

#include "base/catch_error.h"
#include "platform/security/per_thread.h"
#include "platform/security/seal.h"
#include "platform/security/thread_identity.h"
#include "platform/security/token_object.h"

namespace {

using Platform::TokenObject;
using Security::ViewKind;

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

struct LastFailure {
    Common::Error error;
};

Platform::ThreadIdentity& ThisThread() {
    return Platform::PerThread<Platform::ThreadIdentity>();
}

/// Runs one service, and keeps whatever it returns or throws for Security_GetLastError.
template <typename Service>
int Serve(Service service) {
    const Common::Error error = Common::CatchError(Common::Here(), service);
    if (!error) {
        return kSucceeded;
    }
    Common::CatchError(Common::Here(), [&] { Platform::PerThread<LastFailure>().error = error; });
    return kFailed;
}

Common::Error InvalidArgument(const char* text, const Common::ErrorLocation& location) {
    return {Security::CoreErrors::kInvalidArgument, text, location};
}

Security::PosixIds ReadIds(ViewKind kind, const void* view) {
    switch (kind) {
    case ViewKind::Posix:
        return *static_cast<const Security::PosixIds*>(view);
    case ViewKind::External: {
        const auto& external = *static_cast<const Security::ExternalBytes*>(view);
        if (const auto ids = Platform::Unseal({external.bytes, external.length})) {
            return *ids;
        }
        throw Common::Error(Security::CoreErrors::kInvalidSeal, "The token does not carry a valid seal.",
                            Common::Here());
    }
    }
    throw InvalidArgument("The kind of view is unknown.", Common::Here());
}

Platform::TokenRef CreateToken(std::uint8_t type, ViewKind kind, const void* view, Security::TokenMode mode) {
    if (type != Security::kPosixTokenType) {
        throw InvalidArgument("The type of the token is unknown.", Common::Here());
    }
    const Security::PosixIds ids = ReadIds(kind, view);
    // A switch to this id would succeed, and leave the thread with all the rights of the process.
    if (ids.uid == Platform::kUnchangedId || ids.gid == Platform::kUnchangedId) {
        throw InvalidArgument("No user or group has the id -1.", Common::Here());
    }
    const auto origin =
        kind == ViewKind::External ? TokenObject::Origin::ExternalForm : TokenObject::Origin::Credentials;
    return TokenObject::Create(Platform::FindAccount(ids.uid, ids.gid), origin, mode);
}

void WriteView(const TokenObject& token, ViewKind kind, void* view) {
    switch (kind) {
    case ViewKind::Posix:
        *static_cast<Security::PosixIds*>(view) = {token.GetIdentity().Uid(), token.GetIdentity().Gid()};
        return;
    case ViewKind::External: {
        const Common::ByteView form = token.ExternalForm();
        *static_cast<Security::ExternalBytes*>(view) = {form.data(), static_cast<std::uint32_t>(form.size())};
        return;
    }
    }
    throw InvalidArgument("The kind of view is unknown.", Common::Here());
}

}  // namespace

int Security_CreateToken(std::uint64_t /*location*/, std::uint8_t type, ViewKind kind, const void* view,
                         Security::TokenMode mode, Security::TokenHandle* token) {
    return Serve([&] { *token = CreateToken(type, kind, view, mode).detach(); });
}

void Security_IncRefCount(Security::TokenHandle token) {
    if (token != nullptr) {
        intrusive_ptr_add_ref(&TokenObject::FromHandle(token));
    }
}

void Security_DecRefCount(Security::TokenHandle token) {
    if (token != nullptr) {
        intrusive_ptr_release(&TokenObject::FromHandle(token));
    }
}

int Security_GetView(Security::TokenHandle token, ViewKind kind, void* view) {
    return Serve([&] { WriteView(TokenObject::FromHandle(token), kind, view); });
}

int Security_Impersonate(Security::TokenHandle token) {
    return Serve([&] { return ThisThread().Impersonate(TokenObject::FromHandle(token)); });
}

int Security_ResetImpersonation() {
    return Serve([] { return ThisThread().Reset(); });
}

int Security_QueryProcessToken(std::uint64_t /*location*/, Security::TokenHandle* token) {
    return Serve([&] { *token = ThisThread().ProcessToken().detach(); });
}

int Security_QueryImpersonationToken(std::uint64_t /*location*/, Security::TokenHandle* token) {
    return Serve([&] { *token = ThisThread().ImpersonationToken().detach(); });
}

int Security_CheckGroupMembership(Security::TokenHandle token, Security::GroupId group, int* isMember) {
    return Serve([&] { *isMember = TokenObject::FromHandle(token).GetIdentity().IsMemberOf(group) ? 1 : 0; });
}

void Security_GetLastError(std::uint8_t** bytes, std::uint32_t* length) {
    *bytes = nullptr;
    *length = 0;
    Common::CatchError(Common::Here(), [&] {
        if (const Common::Error error = std::exchange(Platform::PerThread<LastFailure>().error, Common::Success)) {
            const Common::Bytes form = Common::Error::Serialize(error);
            *bytes = new std::uint8_t[form.size()];
            *length = static_cast<std::uint32_t>(form.size());
            std::copy(form.begin(), form.end(), *bytes);
        }
    });
}

int Security_SetSealKey(const void* key, std::size_t size) {
    return Serve([&] {
        if (key == nullptr || size < Security::kMinSealKeySize) {
            throw InvalidArgument("The seal key is too short.", Common::Here("Security_SetSealKey"));
        }
        Platform::SetSealKey({static_cast<const std::uint8_t*>(key), size});
    });
}
