#pragma once

#include <cstdint>
#include <string>

#include <corvalux/core/tls/certificate.h>

namespace Network {

enum class CertificateStatus : std::int32_t { Accepted = 1, Undecided = 2, Rejected = 3, HashDiffers = 5 };

/// What a handshake knows about one certificate of the peer's chain.
struct CheckCertificateInfo {
    /// The host that the client asked to connect to; empty on a server. Nothing has compared it with the certificate.
    std::u16string peerName;
    std::uint32_t reserved = 0;
    /// OpenSSL's X509_V_ERR_ code, or -1 if OpenSSL accepted the certificate.
    std::int32_t error = 0;
    /// 0 for the peer's own certificate. For any other, its place in the chain, or -1 if OpenSSL accepted it.
    std::int32_t depth = 0;
    /// OpenSSL's verdict. The check may overwrite it; only the check's result counts.
    CertificateStatus status = CertificateStatus::Undecided;
};

/// Decides about a peer's certificates. It is called on the loop threads, for several handshakes at once.
class CheckCertificateCallback {
public:
    virtual ~CheckCertificateCallback() = default;

    /// True accepts the certificate; false, or an exception, ends the handshake. A certificate with several faults is
    /// presented once for each.
    virtual bool Check(const CertificateObject& certificate, CheckCertificateInfo& info) = 0;

    /// Whether Check also wants to see the certificates that OpenSSL accepted.
    virtual bool CheckAll() { return false; }
};

}  // namespace Network
