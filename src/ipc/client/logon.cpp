#include "ipc/client/logon.h"

namespace Corvalux {

Logon MakeLogon(std::uint32_t componentCode, const ConnectSettings& settings) {
    const auto certificate = settings.certificates.find(componentCode);
    return {
        .host = settings.host.empty() ? "localhost" : settings.host,
        .user = settings.user,
        .password = settings.password,
        .token = settings.token,
        .port = static_cast<std::uint16_t>(settings.port),
        .certificate = certificate != settings.certificates.end() ? certificate->second : nullptr,
        .reserved = settings.reserved,
        .session = settings.session.IsNull() ? Common::Guid::New() : settings.session,
        .keepAlivePeriodMs = settings.keepAlivePeriodMs,
        .connectTimeoutMs = settings.connectTimeoutMs,
    };
}

}  // namespace Corvalux
