#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <corvalux/base/mutex.h>
#include <corvalux/core/tls/certificate.h>

// The certificates that were issued to this client. Each component of the product has a folder of them, and each
// certificate names the peer for which it is meant, by a decimal number in its "nsComment" extension.

namespace EncryptionClient {

using CertificatePtr = std::shared_ptr<Network::CertificateObject>;

/// Keeps every certificate that it has found, for good. Any thread may call.
class CertificateCache : Common::NonCopyable {
public:
    /// `readBaseFolder` is asked on every miss, with no lock held. An empty answer means that there are no
    /// certificates.
    explicit CertificateCache(std::function<std::u16string()> readBaseFolder)
        : readBaseFolder_(std::move(readBaseFolder)) {}

    /// The certificate that the component has for the peer. Null if it has none, which is not remembered.
    /// A missing folder is created. Settings, folders and files are read and made as the process, also on a thread
    /// that acts as a caller. A failure of the store is thrown as Common::Error.
    CertificatePtr GetCertificate(std::uint32_t peer, std::uint32_t componentCode);

private:
    CertificatePtr FindCachedCertificate(std::uint32_t peer, std::uint32_t componentCode);
    void CacheCertificate(std::uint32_t peer, std::uint32_t componentCode, CertificatePtr certificate);
    CertificatePtr LoadCertificate(std::uint32_t peer, std::uint32_t componentCode) const;
    CertificatePtr FindCertificate(std::uint32_t peer, std::uint32_t componentCode) const;

    const std::function<std::u16string()> readBaseFolder_;
    Common::Mutex mutex_;
    /// By component code, and then by peer.
    std::map<std::uint32_t, std::map<std::uint32_t, CertificatePtr>> certificates_ GUARDED_BY(mutex_);
};

/// The base folder that the settings registry names; empty if it cannot be read. A component's name is appended to it
/// as it stands, so it should end in '/'.
std::u16string ReadCertificatesPath();

/// Asks the process's cache, whose base folder is ReadCertificatesPath.
CertificatePtr GetCertificate(std::uint32_t peer, std::uint32_t componentCode);

}  // namespace EncryptionClient
