#include <algorithm>
#include <cctype>
#include <cstdio>

#include <corvalux/base/guid.h>
#include <corvalux/base/random.h>
#include <corvalux/base/safe_assert.h>

#include "base/hex.h"
#include "base/short_text.h"

namespace Common {
namespace {

constexpr std::string_view kShape = "########-####-####-####-############";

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
    constexpr int kFields = 11;
    GuidTemplate read;
    std::uint8_t* const b = read.Data4.data();
    if (std::sscanf(text, "%8X-%4hX-%4hX-%2hhX%2hhX-%2hhX%2hhX%2hhX%2hhX%2hhX%2hhX", &read.Data1, &read.Data2,
                    &read.Data3, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7) != kFields) {
        return false;
    }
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
