#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <corvalux/base/bytes.h>
#include <corvalux/core/tls/cert_iterator.h>
#include <corvalux/core/tls/key_data.h>

namespace Network {

enum class CertificateFormat : std::uint32_t {
    Der = 0,
    Pem = 1,  ///< The certificate, followed by its unencrypted private key if it has one.
};

/// The short name of an X.509 extension, such as "nsComment", and its value.
using CertificateExtension = std::pair<std::string, std::string>;

/// Milliseconds since 1970-01-01 00:00:00 UTC. Earlier times wrap around: cast them to a signed number.
struct CertificateValidity {
    std::uint64_t notBefore = 0;
    std::uint64_t notAfter = 0;
};

/// One X.509 certificate with what is known of it: its private key, its chain, the outcome of its verification and the
/// file that it came from.
///
/// Any number of threads may call the const operations at once. Failures are thrown as Common::Error, with the codes of
/// <corvalux/core/network/error_codes.h>. An object may cross between a host and the library.
class CertificateObject {
public:
    /// What GetKeyBits reports when the public key cannot be read.
    static constexpr std::uint32_t kUnknownKeyBits = 0xFFFFFFFF;

    virtual ~CertificateObject() = default;

    /// A copy with the private key and the source, but without the chain. The copy counts as verified.
    virtual std::unique_ptr<CertificateObject> Clone() const = 0;

    /// The subject's common name, or else its organisational unit, or else its organisation; empty without any of them.
    virtual std::u16string GetDisplayName() const = 0;

    /// False only for a peer's certificate that a handshake found fault with. Others are not examined.
    virtual bool IsVerified() const = 0;

    virtual bool IsSelfSigned() const = 0;

    /// Whether a handshake found the certificate expired or not yet valid.
    virtual bool IsTimeInvalid() const = 0;

    virtual bool HasPrivateKey() const = 0;

    /// Throws kNoPrivateKey if there is none.
    virtual std::unique_ptr<KeyData> GetPrivateKey() const = 0;

    /// The URI of the certificate's file, with its thumbprint as fragment. Throws kBadLocation if it came from no file.
    virtual std::u16string Path() const = 0;

    virtual Common::Bytes GetCertificate(CertificateFormat format) const = 0;

    /// The name on one line, as in "/O=Example/CN=host", cut to 255 characters.
    virtual std::u16string GetIssuerName() const = 0;
    virtual std::u16string GetSubjectName() const = 0;

    /// The DNS names among the subject's alternative names. None at all if one of them holds a NUL.
    virtual std::vector<std::u16string> GetDnsAltNames() const = 0;

    virtual CertificateValidity GetValidity() const = 0;

    /// The 20-byte SHA-1 digest of the DER form. In upper-case hexadecimal it is the certificate's thumbprint.
    virtual Common::Bytes GetHash() const = 0;

    /// The size of the public key, or kUnknownKeyBits.
    virtual std::uint32_t GetKeyBits() const = 0;

    /// The extensions in the certificate's order. A value is the extension's DER value from its third byte up to the
    /// first NUL, which is the text itself for an extension that holds one string of up to 127 bytes.
    virtual std::vector<CertificateExtension> GetExtensionNames() const = 0;

    /// Walks copies of the chain's certificates.
    virtual std::unique_ptr<CertIterator<CertificateObject>> GetChain() const = 0;

    /// Adds a certificate to the end of the chain, which a TLS context presents after this certificate.
    virtual void AppendChainCertificate(const Common::Bytes& der) = 0;
};

}  // namespace Network
