#include "core/serialization/value_text.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <corvalux/base/base64.h>
#include <corvalux/base/numbers.h>
#include <corvalux/base/text.h>

#include "core/xml/escape.h"

namespace Serialization {
namespace {

// One digit short of what every double needs to come back exactly, but peers expect these very texts.
constexpr int kSignificantDigits = 16;
constexpr std::size_t kMaxDoubleSize = 32;

/// The low byte of each unit before the first NUL.
std::string Narrow(std::u16string_view text) {
    return {text.begin(), std::find(text.begin(), text.end(), u'\0')};
}

locale_t PlainLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

void AppendValue(std::string& output, double value) {
    char text[kMaxDoubleSize];
    output.append(text, std::to_chars(text, std::end(text), value, std::chars_format::general, kSignificantDigits).ptr);
}

void AppendValue(std::string& output, const Common::Guid& value) {
    output += value.ToString();
}

void AppendValue(std::string& output, const Common::Error& value) {
    Common::Base64Encode(output, Common::Error::Serialize(value));
}

void AppendValue(std::string& output, std::u16string_view value) {
    xml_escape_text(output, value, Xml::TextPlace::Element);
}

void AppendValue(std::string& output, std::string_view value) {
    AppendValue(output, Common::Widen(value));
}

void AppendValue(std::string& output, const Common::Bytes& value) {
    Common::Base64Encode(output, value);
}

void AppendValue(std::string& output, const SharedBytes& value) {
    Common::Base64Encode(output, {value.Data.get(), value.Size});
}

std::uint64_t ParseUnsignedDecimal(std::u16string_view text) {
    return Common::StrToUInt64(Narrow(text).c_str());
}

std::int64_t ParseSignedDecimal(std::u16string_view text) {
    return std::strtoll(Narrow(text).c_str(), nullptr, 10);
}

bool ParseValue(std::u16string_view text, double& value) {
    // Peers count on what "%lf" takes, which is not what strtod takes: it reads the longest run that could begin a
    // number and finds none when that run is not one, as in "0x" or "infin". The plain locale keeps the full stop
    // as the decimal point whatever the host has chosen.
    const std::string narrow = Narrow(text);
    const locale_t callers = uselocale(PlainLocale());
    double number = 0;
    const bool found = std::sscanf(narrow.c_str(), "%lf", &number) == 1;
    uselocale(callers);
    if (found) {
        value = number;
    }
    return true;
}

bool ParseValue(std::u16string_view text, Common::Guid& value) {
    value.FromString(Narrow(text).c_str());
    return true;
}

bool ParseValue(std::u16string_view text, Common::Error& value) {
    Common::Bytes record;
    if (!ParseValue(text, record) || Common::Error::IsDamagedRecord(record)) {
        return false;
    }
    value = Common::Error::Deserialize(record);
    return true;
}

bool ParseValue(std::u16string_view text, std::u16string& value) {
    value = text;
    return true;
}

bool ParseValue(std::u16string_view text, std::string& value) {
    value = Narrow(text);
    return true;
}

bool ParseValue(std::u16string_view text, Common::Bytes& value) {
    std::optional<Common::Bytes> bytes = Common::Base64Decode(text);
    if (bytes) {
        value = std::move(*bytes);
    }
    return bytes.has_value();
}

bool ParseValue(std::u16string_view text, SharedBytes& value) {
    const std::optional<Common::Bytes> bytes = Common::Base64Decode(text);
    if (bytes) {
        value = CopyToSharedBytes(*bytes);
    }
    return bytes.has_value();
}

SharedBytes CopyToSharedBytes(Common::ByteView bytes) {
    if (bytes.empty()) {
        return {};
    }
    SharedBytes copy{boost::shared_array<unsigned char>(new unsigned char[bytes.size()]), bytes.size()};
    std::copy(bytes.begin(), bytes.end(), copy.Data.get());
    return copy;
}

}  // namespace Serialization
