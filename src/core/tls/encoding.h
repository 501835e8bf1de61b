#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/bytes.h>

#include "core/tls/openssl_handles.h"

/// Certificates as bytes and as text. Failures that are not a null result are thrown as Common::Error.
namespace Network {

/// Borrows the string's contents.
inline Common::ByteView BytesOf(const ASN1_STRING& string) {
    return {ASN1_STRING_get0_data(&string), static_cast<std::size_t>(ASN1_STRING_length(&string))};
}

/// Null if the bytes do not begin with a certificate.
UniqueX509 DerToX509(Common::ByteView der);

Common::Bytes X509ToDer(const X509& certificate);

/// The SHA-1 digest of the DER form; empty on failure.
Common::Bytes HashOf(const X509& certificate);

/// The hash in 40 upper-case hexadecimal digits.
std::u16string ThumbprintOf(const X509& certificate);

/// Two upper-case digits for each byte.
std::string BytesToHex(Common::ByteView bytes);

/// Milliseconds since 1970-01-01 00:00:00 UTC. A time that does not end in 'Z' is local time; fractions of a second
/// and explicit offsets are not read.
std::uint64_t ConvertTime(const ASN1_TIME& time);

}  // namespace Network
