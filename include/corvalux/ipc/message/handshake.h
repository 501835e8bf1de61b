#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/guid.h>
#include <corvalux/base/version.h>

namespace Core {

namespace Sessions {

/// What a client declares, in "/sys/connect", about the session that it opens. It is a claim and proves nothing.
struct ClientSessionInfo {
    bool IdentityDisabled = false;  ///< The client asks for no identity handling.
    std::u16string TenantID{};
    std::u16string UserName{};

    friend bool operator==(const ClientSessionInfo&, const ClientSessionInfo&) = default;
};

}  // namespace Sessions

/// What a server tells a client, in "/sys/connected", about itself and about who the client is.
struct IpcHandshakeReply {
    /// The bits of `Caps`. Each says that a group of fields is filled.
    static constexpr std::uint32_t kCapsReady = 1;     ///< The reply is valid at all.
    static constexpr std::uint32_t kCapsIdentity = 2;  ///< UserName, UserSID and ProfileID.
    static constexpr std::uint32_t kCapsTenant = 4;    ///< TenantName, TenantLocator and TenantKind.
    static constexpr std::uint32_t kCapsServerVersion = 8;
    static constexpr std::uint32_t kCapsServerTime = 16;

    static constexpr std::int32_t kTenantKindUnset = 0x7FFFFFFF;

    std::uint32_t Caps = 0;
    std::u16string UserName;
    std::u16string UserSID;
    Common::Guid ProfileID;
    std::u16string TenantName;
    std::u16string TenantLocator;  ///< A path that begins and ends with '/'.
    std::int32_t TenantKind = kTenantKindUnset;
    Common::Version ServerVersion;
    std::uint64_t ServerTime = 0;

    bool Has(std::uint32_t caps) const { return (Caps & caps) == caps; }
};

}  // namespace Core
