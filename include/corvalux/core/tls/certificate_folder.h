#pragma once

#include <memory>
#include <string>

#include <corvalux/base/bytes.h>
#include <corvalux/core/network/uri.h>
#include <corvalux/core/tls/certificate.h>

namespace Network {

/// A folder of PEM files, its sub-folders included. Files that cannot be read are passed over.
///
/// One thread at a time may use an object; several objects may share a folder. Failures are thrown as Common::Error,
/// with the codes of <corvalux/core/network/error_codes.h>.
class CertificateFolder {
public:
    virtual ~CertificateFolder() = default;

    /// Opens the same folder again.
    virtual std::unique_ptr<CertificateFolder> Clone() const = 0;

    virtual std::u16string GetUri() const = 0;
    virtual const Uri& GetUriObject() const = 0;

    virtual std::unique_ptr<CertIterator<CertificateFolder>> EnumSubFolders() const = 0;

    /// The certificates as they are now. The iterator does not see later changes, and may outlive this object.
    virtual std::unique_ptr<CertIterator<CertificateObject>> EnumCertificates() const = 0;

    /// Writes a certificate, and its private key unless `key` is null, to one file, and returns an object for it.
    ///
    /// The file is called `name`, or THUMBPRINT.pem if that is null; a name that leads out of the folder is refused
    /// with kBadLocation. Only its owner can read a file with a key. An earlier file of that name is replaced in one
    /// step, and stays as it was on failure.
    virtual std::unique_ptr<CertificateObject> InstallCertificate(const Common::Bytes& der, const KeyData* key,
                                                                  const char16_t* name) = 0;

    /// Deletes every file that holds the certificate with this hash, along with whatever else those files hold.
    /// A file that cannot be deleted throws nothing and does not stop the others; a new enumeration shows what is
    /// left. An empty hash does nothing, and one that is not 20 bytes long matches nothing.
    virtual void RemoveCertificate(const Common::Bytes& hash) = 0;
};

/// Opens the folder at a "file" URI, whose path should end in '/': what follows the last '/' narrows what is
/// enumerated to that entry, but is no part of the folder that is created or installed into.
/// A missing folder is made, with its parents, if `create` is set, and is kCannotListStore otherwise.
std::unique_ptr<CertificateFolder> OpenCertificateFolder(const Uri& uri, bool create);

/// The certificates in the file or below the folder at a "file" URI; none if there is no such entry. For a file, a
/// fragment selects the certificate with that thumbprint, which is written in upper case.
std::unique_ptr<CertIterator<CertificateObject>> EnumCertificatesForFileScheme(const Uri& uri);

/// The first of the certificates that EnumCertificatesForFileScheme finds; null if it finds none.
std::unique_ptr<CertificateObject> OpenCertificate(const Uri& uri);

}  // namespace Network
