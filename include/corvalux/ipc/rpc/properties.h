#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <corvalux/base/safe_assert.h>

namespace Core {

/// Named texts that travel beside a call's arguments. A value ends at its first NUL.
using Properties = std::map<std::string, std::u16string>;

/// The caller's session identifier as text, set by AccessPoint::CreateJob.
inline constexpr char kClientSessionIdProperty[] = "ClientSessionID";

// Who the call is made for. A server with a profile dispatcher fills these in, but only for a request that brings no
// "ClientProfileID" of its own: whatever a caller sends is passed on as it is, so that a service can call another on
// its own caller's behalf. They are therefore the caller's claim. The proof is OperationalContext::GetUserInfo.
inline constexpr char kClientProfileIdProperty[] = "ClientProfileID";
inline constexpr char kClientSidProperty[] = "ClientSID";
inline constexpr char kClientNameProperty[] = "ClientName";
/// "1" when the profile dispatcher knows the session as one without a client identity. A claim like the others.
inline constexpr char kTrustedContextProperty[] = "IsTrustedContext";

/// "Infrastructural" or "Business", after ComponentInfo::IsInfrastructural. The server always sets it itself.
inline constexpr char kCallTypeProperty[] = "{CF46EE27-08A0-4590-A3F7-908862CBEFD2}";

/// Decides under whose identity a method runs.
enum class CallType : std::uint32_t {
    Infrastructural = 0,  ///< Under the server process's own.
    Business = 1,         ///< Under the caller's: the kernel checks the caller's rights.
    Unknown = 2,          ///< Under the caller's when the server's security setting is on, else under its own.
};

/// Sets kCallTypeProperty. Any type but the first two is reported as a failed assertion and stored as "Unknown".
inline void SetCallType(CallType type, Properties& properties) {
    const char16_t* name = u"Unknown";
    if (type == CallType::Infrastructural) {
        name = u"Infrastructural";
    } else if (type == CallType::Business) {
        name = u"Business";
    } else {
        SAFE_ASSERT(!"This call type support not implemented.");
    }
    properties.insert_or_assign(kCallTypeProperty, name);
}

}  // namespace Core
