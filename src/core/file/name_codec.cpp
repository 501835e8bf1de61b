#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <unicode/ucnv.h>

#include <corvalux/core/file/name_codec.h>

#include "base/c_handle.h"
#include "base/code_point.h"

namespace {

constexpr char16_t kFirstNonAscii = 0x80;
constexpr char16_t kEscapeBase = 0xF800;
constexpr char16_t kFirstEscape = kEscapeBase + kFirstNonAscii;
constexpr char16_t kLastEscape = kEscapeBase + 0xFF;

using UniqueConverter = Common::CHandle<UConverter, ucnv_close>;

bool IsEscape(UChar32 character) {
    return character >= kFirstEscape && character <= kLastEscape;
}

/// Whether a code unit stands for its own low byte, whatever the character set.
bool IsOneByte(char16_t unit) {
    return unit < kFirstNonAscii || IsEscape(unit);
}

char16_t Escape(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return static_cast<char16_t>(value < kFirstNonAscii ? value : kEscapeBase + value);
}

/// A converter of the process's character set. ICU caches the tables, so each use opens its own: one that was kept
/// would be lost each time that a plug-in is unloaded.
UniqueConverter OpenConverter() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(nullptr, &status);
    // By default ICU substitutes what it cannot convert, which would turn one name into another.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        std::abort();  // No file could be named.
    }
    return UniqueConverter(converter);
}

/// Appends the first character of `bytes`, or escapes in its place, and returns the number of bytes that it took.
std::size_t DecodeCharacter(UConverter* converter, std::u16string& text, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    const char* next = bytes.data();
    const UChar32 character = ucnv_getNextUChar(converter, &next, bytes.data() + bytes.size(), &status);
    if (U_FAILURE(status)) {
        ucnv_resetToUnicode(converter);
        text += Escape(bytes.front());
        return 1;
    }

    const auto length = static_cast<std::size_t>(next - bytes.data());
    if (IsEscape(character)) {
        // Left as it is, this character would come back as the one byte that it stands for.
        std::transform(bytes.data(), next, std::back_inserter(text), Escape);
    } else {
        char16_t units[Common::kLongestUtf16Sequence];
        text.append(units, Common::StoreUtf16(units, static_cast<char32_t>(character)));
    }
    return length;
}

bool EncodeRun(std::string& bytes, std::u16string_view run) {
    const UniqueConverter converter = OpenConverter();
    const auto units = static_cast<std::int32_t>(run.size());
    const std::int32_t room = UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(converter.get()));
    const std::size_t start = bytes.size();
    bytes.resize(start + static_cast<std::size_t>(room));

    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        ucnv_fromUChars(converter.get(), bytes.data() + start, room, run.data(), units, &status);
    if (U_FAILURE(status)) {
        return false;
    }
    bytes.resize(start + static_cast<std::size_t>(length));
    return true;
}

}  // namespace

std::u16string NativeToUnicode(const char* name) {
    const UniqueConverter converter = OpenConverter();
    std::u16string text;
    for (std::string_view rest = name; !rest.empty();) {
        rest.remove_prefix(DecodeCharacter(converter.get(), text, rest));
    }
    return text;
}

std::string UnicodeToNative(const char16_t* name) {
    const std::u16string_view text = name;
    std::string bytes;
    for (auto next = text.begin(); next != text.end();) {
        if (IsOneByte(*next)) {
            bytes += static_cast<char>(*next++);
            continue;
        }
        const auto runEnd = std::find_if(next, text.end(), IsOneByte);
        if (!EncodeRun(bytes, {next, runEnd})) {
            return {};
        }
        next = runEnd;
    }
    return bytes;
}
