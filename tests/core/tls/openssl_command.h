#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <corvalux/base/text.h>
#include <corvalux/core/tls/certificate_folder.h>

#include "support/process.h"

namespace Testing {

/// What the `openssl` command prints. Throws if it fails.
inline std::string OpenSsl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    const Outcome outcome = Run(arguments);
    if (outcome.exitCode != 0) {
        throw std::runtime_error("openssl " + arguments[1] + " failed");
    }
    return outcome.output;
}

/// Has the command write a file with a new key, an elliptic one for speed, and a self-signed certificate.
inline void MakePemFile(const std::string& path, const std::string& subject,
                        const std::vector<std::string>& extensions = {}) {
    std::vector<std::string> arguments{"req", "-x509", "-utf8", "-noenc", "-subj", subject};
    arguments.insert(arguments.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    arguments.insert(arguments.end(), {"-keyout", path, "-out", path});
    for (const std::string& extension : extensions) {
        arguments.insert(arguments.end(), {"-addext", extension});
    }
    OpenSsl(arguments);
}

inline Network::Uri FileUri(const std::string& path) {
    return Network::Uri::FromPath(Common::Utf8ToUtf16(path));
}

/// The first certificate of a PEM file. Throws if there is none.
inline std::shared_ptr<Network::CertificateObject> ReadCertificate(const std::string& path) {
    std::shared_ptr<Network::CertificateObject> certificate = Network::OpenCertificate(FileUri(path));
    if (!certificate) {
        throw std::runtime_error("no certificate in " + path);
    }
    return certificate;
}

}  // namespace Testing
