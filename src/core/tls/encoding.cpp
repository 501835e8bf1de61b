/*
 * Parses and writes DER certificates, hashes them, spells bytes as hexadecimal and turns ASN.1
 * times into milliseconds. ConvertTime shortens one string view from the front, field by field, so
 * the fields must be taken in the order in which they stand in the text. ThumbprintOf passes the
 * result of HashOf through BytesToHex, and an empty hash therefore gives an empty thumbprint.
 */
#include "core/tls/encoding.h"

#include <ctime>
#include <iterator>
#include <optional>

#include <corvalux/base/date_time.h>
#include <corvalux/base/error.h>
#include <corvalux/base/numbers.h>
#include <corvalux/base/text.h>
#include <corvalux/core/network/error_codes.h>

#include "base/hex.h"
#include "core/tls/openssl_error.h"

namespace Network {
namespace {

constexpr int kFirstUtcYear = 1950;
constexpr int kTmYearBase = 1900;

// Removes a number of exactly `width` digits from the front of `text`.
std::optional<int> TakeNumber(std::string_view& text, std::size_t width) {
    const std::string_view digits = text.substr(0, width);
    // substr cuts a short text off without throwing, so the size is compared as well. On failure
    // `text` keeps its digits, since the prefix is removed further down.
    if (digits.size() != width || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(width);
    return static_cast<int>(Common::ParseUInt32(digits));
}

std::optional<int> TakeYear(std::string_view& text, int type) {
    if (type == V_ASN1_GENERALIZEDTIME) {
        return TakeNumber(text, 4);
    }
    const std::optional<int> inCentury = type == V_ASN1_UTCTIME ? TakeNumber(text, 2) : std::nullopt;
    if (!inCentury) {
        return std::nullopt;
    }
    // Two digits cover 1950 to 2049: "50" gives 1950, while "49" would give 1949 and so becomes
    // 2049.
    return 1900 + *inCentury < kFirstUtcYear ? 2000 + *inCentury : 1900 + *inCentury;
}

}  // namespace

UniqueX509 DerToX509(Common::ByteView der) {
    // d2i_X509 moves the pointer that it is given, so it gets a local one. Bytes after the
    // certificate are ignored.
    const unsigned char* next = der.data();
    return UniqueX509(d2i_X509(nullptr, &next, static_cast<long>(der.size())));
}

Common::Bytes X509ToDer(const X509& certificate) {
    const auto failure = [](std::string_view step) {
        return Common::Error(kCannotExportCertificate, Common::Here("GetCertificate")).WithCause(GetSslErrors(step));
    };
    const int size = i2d_X509(&certificate, nullptr);
    if (size <= 0) {
        throw failure("Failed to serialize certifiate!");
    }
    Common::Bytes der(static_cast<std::size_t>(size));
    // The first call only measured. This one writes and moves `next` past the end, which is why it
    // is not the buffer's own pointer.
    if (unsigned char* next = der.data(); i2d_X509(&certificate, &next) <= 0) {
        throw failure("Failed to serialize certificate!");
    }
    return der;
}

Common::Bytes HashOf(const X509& certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (X509_digest(&certificate, EVP_sha1(), digest, &size) != 1) {
        return {};
    }
    return {digest, digest + size};
}

std::u16string ThumbprintOf(const X509& certificate) {
    return Common::Widen(BytesToHex(HashOf(certificate)));
}

std::string BytesToHex(Common::ByteView bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        Common::PutHex(std::back_inserter(text), byte);
    }
    return text;
}

std::uint64_t ConvertTime(const ASN1_TIME& time) {
    std::string_view text = Common::AsText(BytesOf(time));
    const bool isUtc = text.ends_with('Z');

    const std::optional<int> year = TakeYear(text, ASN1_STRING_type(&time));
    // The takes go on after one has failed, perhaps on the wrong digits, but the check below
    // rejects the time if any of them came back empty.
    const std::optional<int> month = TakeNumber(text, 2);
    const std::optional<int> day = TakeNumber(text, 2);
    const std::optional<int> hour = TakeNumber(text, 2);
    const std::optional<int> minute = TakeNumber(text, 2);
    if (!year || !month || !day || !hour || !minute || *month < 1 || *month > 12) {
        throw Common::Error(kGeneralFailure, Common::Here());
    }

    std::tm calendar{};
    calendar.tm_year = *year - kTmYearBase;
    calendar.tm_mon = *month - 1;
    calendar.tm_mday = *day;
    calendar.tm_hour = *hour;
    calendar.tm_min = *minute;
    // Seconds may be missing: "2401311200Z" gives tm_year 124, tm_mon 0, tm_mday 31, 12:00 and 0
    // seconds.
    calendar.tm_sec = TakeNumber(text, 2).value_or(0);
    // timegm reads the fields as UTC, whatever the time zone of the process. Widening before the
    // multiplication keeps it in 64 bits even where time_t is narrower.
    const std::int64_t milliseconds = std::int64_t{timegm(&calendar)} * 1000;
    return static_cast<std::uint64_t>(isUtc ? milliseconds : milliseconds + Common::GetLocalTimeZoneOffsetMs());
}

}  // namespace Network
