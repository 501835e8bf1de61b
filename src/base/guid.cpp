#include <algorithm>
#include <cctype>

#include <corvalux/base/guid.h>
#include <corvalux/base/random.h>
#include <corvalux/base/safe_assert.h>

#include "base/hex.h"
#include "base/short_text.h"

namespace Common {
namespace {

constexpr std::string_view kShape = "########-####-####-####-############";

/// The text form is read as the C library's scanner reads "%8X-%4hX-%4hX-%2hhX%2hhX-%2hhX%2hhX%2hhX%2hhX%2hhX%2hhX",
/// blanks, signs and short fields included, since peers and stored files may hold any text that it accepts. The scanner
/// itself costs microseconds, twice for every remote call. A width of 0 stands for a dash.
constexpr int kFieldWidths[] = {8, 0, 4, 0, 4, 0, 2, 2, 0, 2, 2, 2, 2, 2, 2};

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// -1 for what is no hexadecimal digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

/// Reads one number as the scanner does: blanks first, and then, within `width` characters, a sign, a "0x" and the
/// digits. A minus gives the complement of what follows, cut to the field's size. False unless a digit was read.
bool ScanField(const char*& at, int width, std::uint64_t& value) {
    while (IsBlank(*at)) {
        ++at;
    }
    const bool negative = *at == '-';
    if (negative || *at == '+') {
        ++at;
        --width;
    }
    bool read = false;
    if (width > 0 && *at == '0') {
        ++at;
        --width;
        read = true;
        if (width > 0 && (*at == 'x' || *at == 'X')) {
            ++at;
            --width;
        }
    }
    value = 0;
    for (; width > 0 && HexValue(*at) >= 0; ++at, --width) {
        value = value * 16 + static_cast<std::uint64_t>(HexValue(*at));
        read = true;
    }
    value = negative ? 0 - value : value;
    return read;
}

/// Writes the number's digits over the next '#' marks.
template <typename T>
void FillField(char*& at, T number) {
    at = PutHex(*at == '-' ? at + 1 : at, number);
}

}  // namespace

template <typename ByteOrder>
GuidTemplate<ByteOrder> GuidTemplate<ByteOrder>::New() {
    GuidTemplate guid;
    GetRandomBytes(reinterpret_cast<std::uint8_t*>(&guid), sizeof guid);
    // Version 4, and the variant of RFC 4122.
    guid.Data3 = (guid.Data3 & 0x0FFF) | 0x4000;
    guid.Data4[0] = (guid.Data4[0] & 0x3F) | 0x80;
    return guid;
}

template <typename ByteOrder>
bool GuidTemplate<ByteOrder>::Generate(std::uint32_t flags) {
    if (flags != 0) {
        SafeAssert("false");
        return false;
    }
    *this = New();
    return true;
}

template <typename ByteOrder>
std::string GuidTemplate<ByteOrder>::ToString() const {
    std::string text(kShape);
    char* at = text.data();
    FillField(at, Data1);
    FillField(at, Data2);
    FillField(at, Data3);
    for (const std::uint8_t byte : Data4) {
        FillField(at, byte);
    }
    return text;
}

template <typename ByteOrder>
bool GuidTemplate<ByteOrder>::FromString(const char* text) {
    if (text == nullptr) {
        SafeAssert("text");
        return false;
    }
    std::uint64_t fields[11] = {};
    std::size_t count = 0;
    for (const int width : kFieldWidths) {
        if (width == 0 ? *text++ != '-' : !ScanField(text, width, fields[count++])) {
            return false;
        }
    }
    GuidTemplate read;
    read.Data1 = static_cast<std::uint32_t>(fields[0]);
    read.Data2 = static_cast<std::uint16_t>(fields[1]);
    read.Data3 = static_cast<std::uint16_t>(fields[2]);
    std::transform(fields + 3, fields + 11, read.Data4.begin(),
                   [](std::uint64_t byte) { return static_cast<std::uint8_t>(byte); });
    *this = read;
    return true;
}

template struct GuidTemplate<LittleEndian>;

bool ParseGuid(std::string_view text, Guid& guid) {
    return guid.FromString(ShortText(text).data());
}

bool IsGuidString(std::string_view text) {
    if (text.starts_with('{') && text.ends_with('}')) {
        text = text.substr(1, text.size() - 2);
    }
    return std::equal(text.begin(), text.end(), kShape.begin(), kShape.end(), [](unsigned char c, char mark) {
        return mark == '#' ? std::isxdigit(c) != 0 : c == '-' || c == ' ';
    });
}

}  // namespace Common
