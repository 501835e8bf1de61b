#pragma once

#include <memory>
#include <string>

#include <corvalux/base/bytes.h>
#include <corvalux/core/tls/certificate.h>
#include <corvalux/core/tls/check_certificate.h>

namespace Corvalux {

/// Where a host keeps its server's certificate and the hashes of the servers that its client has met. The host
/// implements it and hands it over with Ipc_Ssl_SetCertStore; <corvalux/core/tls/certificate_folder.h> keeps
/// certificates on disk.
///
/// The certificate operations run on the thread that starts the server. The hash operations run on the loop threads,
/// for several handshakes at once, and should not block for long; an exception from them fails the handshake, and
/// becomes the cause of the connect's error.
class CertStore {
public:
    virtual ~CertStore() = default;

    /// The certificate, with its private key, that a server on this host presents; empty if there is none yet.
    virtual std::shared_ptr<Network::CertificateObject> FindCertificate(const std::u16string& hostName) = 0;

    /// Keeps the certificate that the server has just made for itself. It is only lent: clone it or install it.
    virtual void AddCertificate(const std::u16string& hostName, Network::CertificateObject* certificate) = 0;

    /// Fills `hash` with the hash known for `info.peerName`, or leaves it empty.
    virtual void FindKnownHash(const Network::CheckCertificateInfo& info, Common::Bytes& hash) = 0;

    /// Remembers the hash of the first certificate that `info.peerName` presented. Handshakes that run side by side may
    /// each report one.
    virtual void AddKnownHash(const Network::CheckCertificateInfo& info, const Common::Bytes& hash) = 0;
};

}  // namespace Corvalux
