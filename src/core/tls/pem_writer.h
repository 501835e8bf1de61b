#pragma once

#include <string>

#include "core/tls/openssl_handles.h"

namespace Network {

/// Writes a private key, unless that is null, and a certificate to the PEM file at a native path. The file appears
/// whole or not at all, and only its owner can read it if it holds a key. Failures are thrown as Common::Error.
void WritePemFile(const std::string& path, const X509& certificate, const EVP_PKEY* key);

}  // namespace Network
