#include "core/registry/stored_form.h"

#include <algorithm>
#include <concepts>
#include <locale>
#include <optional>
#include <sstream>

#include <corvalux/base/base64.h>
#include <corvalux/base/numbers.h>
#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "core/registry/names.h"

namespace Common::Registry {
namespace {

using Data = RegValue::Data;
using Strings = std::vector<std::u16string>;

constexpr char16_t kQuote = u'"';
constexpr char16_t kStringSeparator = u'\n';
constexpr char16_t kTypeSeparator = u';';
constexpr std::size_t kTypeDigits = 8;
constexpr std::uint32_t kTypeRadix = 16;

std::u16string Format(const std::u16string& text) {
    return text;
}

std::u16string Format(const Strings& strings) {
    std::u16string text;
    for (const std::u16string& string : strings) {
        if (&string != &strings.front()) {
            text += kStringSeparator;
        }
        text += string;
    }
    return text;
}

std::u16string Format(std::uint64_t number) {
    return Widen(std::to_string(number));
}

std::u16string Format(const Bytes& bytes) {
    return Base64Encode(bytes);
}

std::u16string Format(const RegValue::TypedBinary& binary) {
    std::u16string type(kTypeDigits, u'0');
    FormatHex32(type.data(), binary.type, 0);
    return type + kTypeSeparator + Base64Encode(binary.data);
}

std::optional<Data> ParseString(std::u16string_view text) {
    return std::u16string(text);
}

std::optional<Data> ParseStrings(std::u16string_view text) {
    Strings strings;
    do {
        strings.push_back(TakeComponent(text, kStringSeparator));
    } while (!text.empty());
    return strings;
}

/// The low byte of each unit.
std::string NarrowText(std::u16string_view text) {
    std::string narrow(text.size(), '\0');
    std::transform(text.begin(), text.end(), narrow.begin(), [](char16_t unit) { return static_cast<char>(unit); });
    return narrow;
}

template <std::unsigned_integral Number>
std::optional<Data> ParseNumber(std::u16string_view text) {
    std::istringstream stream(NarrowText(text));
    // The file is shared with processes of any locale.
    stream.imbue(std::locale::classic());
    Number number = 0;
    if (!(stream >> number) || !stream.eof()) {
        return std::nullopt;
    }
    return number;
}

std::optional<Data> ParseBinary(std::u16string_view text) {
    return Base64Decode(text);
}

std::optional<Data> ParseTypedBinary(std::u16string_view text) {
    std::uint64_t type = 0;
    if (text.find(kTypeSeparator) != kTypeDigits || !ParseUnsigned(type, text.substr(0, kTypeDigits), kTypeRadix)) {
        return std::nullopt;
    }
    std::optional<Bytes> bytes = Base64Decode(text.substr(kTypeDigits + 1));
    if (!bytes) {
        return std::nullopt;
    }
    return RegValue::TypedBinary{static_cast<std::uint32_t>(type), std::move(*bytes)};
}

struct ValueType {
    std::u16string_view word;
    std::optional<Data> (*parse)(std::u16string_view text);
};

/// In the order of Data's alternatives.
constexpr ValueType kValueTypes[] = {
    {u"TString", ParseString},
    {u"TMultiString", ParseStrings},
    {u"Tdword", ParseNumber<std::uint32_t>},
    {u"Tqword", ParseNumber<std::uint64_t>},
    {u"TBinaryValue", ParseBinary},
    {u"TTypedBinaryValue", ParseTypedBinary},
};
static_assert(std::size(kValueTypes) == std::variant_size_v<Data>);

std::u16string_view Unquote(std::u16string_view text) {
    const std::size_t first = text.find(kQuote);
    const std::size_t last = text.rfind(kQuote);
    return first < last ? text.substr(first + 1, last - first - 1) : text;
}

}  // namespace

StoredValue UnsetValue() {
    return {std::u16string(kValueTypes[0].word), {}};
}

StoredValue Serialize(const Data& data) {
    const std::u16string text = std::visit([](const auto& alternative) { return Format(alternative); }, data);
    return {std::u16string(kValueTypes[data.index()].word), kQuote + text + kQuote};
}

Error Deserialize(const StoredValue& stored, Data& data) {
    const auto* type = std::find_if(std::begin(kValueTypes), std::end(kValueTypes),
                                    [&](const ValueType& known) { return known.word == stored.type; });
    if (type == std::end(kValueTypes)) {
        return Corvalux::Errors::RegistryInvalidValueType(Here());
    }
    std::optional<Data> parsed = type->parse(Unquote(stored.text));
    if (!parsed) {
        return Corvalux::Errors::RegistryReadValueFailed(Here());
    }
    data = std::move(*parsed);
    return Success;
}

}  // namespace Common::Registry
