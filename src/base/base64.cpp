#include <corvalux/base/base64.h>

namespace Common {
namespace {

template <typename Char>
void Encode(std::basic_string<Char>& out, ByteView bytes) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    Base64Encode(out.data() + start, bytes.data(), bytes.data() + bytes.size(), kBase64Alphabet, true);
}

template <typename Char>
std::optional<Bytes> Decode(std::basic_string_view<Char> text) {
    Bytes bytes((text.size() * 3 + 6) / 4);
    const std::uint8_t* const end =
        Base64Decode(bytes.data(), text.data(), text.data() + text.size(), kBase64DecodeTable.data(), true);
    if (end == nullptr) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    return bytes;
}

}  // namespace

std::u16string Base64Encode(ByteView bytes) {
    std::u16string out;
    Encode(out, bytes);
    return out;
}

void Base64Encode(std::string& out, ByteView bytes) {
    Encode(out, bytes);
}

std::optional<Bytes> Base64Decode(std::u16string_view text) {
    return Decode(text);
}

std::optional<Bytes> Base64Decode(std::string_view text) {
    return Decode(text);
}

}  // namespace Common
