#pragma once

#include <memory>
#include <vector>

#include <corvalux/core/file/dir.h>
#include <corvalux/core/network/uri.h>

#include "core/tls/certificate_impl.h"

/// Finds certificates in PEM files. Failures are thrown as Common::Error.
namespace Network {

using CertificateList = std::vector<std::unique_ptr<CertificateObjectImpl>>;

/// Appends a file's certificates in order, each with the key beside it, if that is not encrypted. A fragment in
/// `source` selects the certificate with that thumbprint.
void LoadCertificatesFromFile(ri_file& file, const Uri& source, CertificateList& certificates);

/// Appends the certificates of every file below a folder, depth first. What cannot be read is passed over.
void LoadCertificatesFromDir(i_dir& folder, CertificateList& certificates);

/// The certificates of the file or the folder at a URI.
CertificateList LoadCertificates(const Uri& uri);

}  // namespace Network
