#include <algorithm>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/network/local_host.h>
#include <corvalux/ipc/api/client.h>

#include "core/tls/client_certificates.h"
#include "ipc/api/client_connect.h"
#include "ipc/api/library_state.h"
#include "ipc/api/report.h"

using namespace Corvalux;

namespace {

using AccessPointPtr = std::unique_ptr<Binding::AccessPoint>;
using ObserverPtr = std::shared_ptr<ConnectionObserver>;
using Core::Sessions::ClientSessionInfo;

/// Failures, raised by other components of the product, that may pass by themselves.
constexpr std::uint32_t kRetriableCodes[] = {0x00AD0012, 0x00AD0026, 0x00AE0003, 0x00030422, 0x00030003};

Common::Error Connect(std::uint32_t componentCode, Logon logon, const ClientSessionInfo* info,
                      const ObserverPtr* observer, AccessPointPtr& accessPoint) {
    logon.observer = observer != nullptr ? *observer : nullptr;
    return ClientConnect(LibraryState::Instance().GetClient(), ComponentCodeToPeerType(componentCode), logon, info,
                         accessPoint);
}

Logon MakeLocalLogon(const std::string& pipeName, const Common::Guid& session) {
    Logon logon = MakeLogon(0, {.session = session});
    logon.pipeName = pipeName;
    return logon;
}

Common::Error ClientGetCertificateFor(std::uint32_t peerCode,
                                      std::shared_ptr<Network::CertificateObject>& certificate) {
    const LibraryState::ClientHalf client = LibraryState::Instance().GetClient();
    if (!client.connections) {
        return Errors::ClientNotInitialized(Common::Here());
    }
    const std::uint32_t ownCode = PeerTypeToComponentCode(client.selfType);
    if (ownCode == 0) {
        return Errors::SelfIdUnknown(Common::Here());
    }
    certificate = EncryptionClient::GetCertificate(peerCode, ownCode);
    return Common::Success;
}

Common::Error SecureConnect(std::uint32_t componentCode, ConnectSettings settings, const ObserverPtr* observer,
                            AccessPointPtr& accessPoint) {
    if (!settings.certificates.contains(componentCode)) {
        if (Common::Error error = ClientGetCertificateFor(componentCode, settings.certificates[componentCode])) {
            return error;
        }
    }
    return Connect(componentCode, MakeLogon(componentCode, settings), nullptr, observer, accessPoint);
}

}  // namespace

bool Ipc_Client_Init(Common::Error* error) {
    return Report(error, Common::Here(), [] {
        return LibraryState::Instance().ClientInit(
            Config::MakeDefaultClientConfig(kUnknownPeerType, Config::kDefaultBasePort));
    });
}

bool Ipc_Client_InitFromMemory(const Config::ClientConfig* config, Common::Error* error) {
    const Common::ErrorLocation here = Common::Here();
    return Report(error, here, [&] {
        return config != nullptr ? LibraryState::Instance().ClientInit(*config) : Errors::NoData(here);
    });
}

bool Ipc_Client_InitFromFile(const std::string* /*path*/, Common::Error* error) {
    const Common::ErrorLocation here = Common::Here();
    return Report(error, here, [&] { return Errors::FunctionNotSupported(here); });
}

bool Ipc_Client_Deinit(Common::Error* error) {
    return Report(error, Common::Here(), [] { return LibraryState::Instance().ClientDeinit(); });
}

bool Ipc_Client_IsInitialized() {
    return LibraryState::Instance().GetClient().connections != nullptr;
}

bool Ipc_Client_IsLocalAddress(const char* address, bool* isLocal) {
    *isLocal = false;
    Report(nullptr, Common::Here(),
           [&] { *isLocal = Network::IsLocalHost(Common::Utf8ToUtf16(address != nullptr ? address : "")); });
    return false;
}

bool Ipc_Client_IsRetriableError(const Common::Error* error, bool* isRetriable) {
    *isRetriable = error != nullptr && std::any_of(std::begin(kRetriableCodes), std::end(kRetriableCodes),
                                                   [error](std::uint32_t code) { return error->Contains(code); });
    return false;
}

bool Ipc_Client_ConnectProcess(const std::string* pipeName, const Common::Guid* session, const ClientSessionInfo* info,
                               const ObserverPtr* observer, AccessPointPtr* accessPoint, Common::Error* error) {
    return Report(error, Common::Here(),
                  [&] { return Connect(0, MakeLocalLogon(*pipeName, *session), info, observer, *accessPoint); });
}

bool Ipc_Client_ConnectLocal(const std::uint32_t* componentCode, const std::string* pipeName,
                             const Common::Guid* session, const ObserverPtr* observer, AccessPointPtr* accessPoint,
                             Common::Error* error) {
    return Report(error, Common::Here(), [&] {
        return Connect(componentCode != nullptr ? *componentCode : 0, MakeLocalLogon(*pipeName, *session), nullptr,
                       observer, *accessPoint);
    });
}

bool Ipc_Client_ConnectTo(const std::uint32_t* componentCode, const ConnectSettings* settings,
                          const ClientSessionInfo* info, AccessPointPtr* accessPoint, const ObserverPtr* observer,
                          Common::Error* error) {
    return Report(error, Common::Here(), [&] {
        return Connect(*componentCode, MakeLogon(*componentCode, *settings), info, observer, *accessPoint);
    });
}

bool Ipc_Client_SecureConnectTo(const std::uint32_t* componentCode, const ConnectSettings* settings,
                                AccessPointPtr* accessPoint, const ObserverPtr* observer, Common::Error* error) {
    return Report(error, Common::Here(),
                  [&] { return SecureConnect(*componentCode, *settings, observer, *accessPoint); });
}

bool Ipc_Client_TrustedConnectTo(const std::uint32_t* componentCode, const std::string* host,
                                 AccessPointPtr* accessPoint, const ObserverPtr* observer, Common::Error* error) {
    return Report(error, Common::Here(),
                  [&] { return SecureConnect(*componentCode, {.host = *host}, observer, *accessPoint); });
}
