#include "core/xml/binary_input.h"

#include <algorithm>
#include <limits>

#include <corvalux/base/text.h>
#include <corvalux/core/file/file.h>

#include "core/xml/binary_format.h"

namespace Xml {
namespace {

constexpr std::size_t kFirstPieceSize = 4096;

}  // namespace

bool BinaryInput::ReadByte(std::uint8_t& byte) {
    return Read(&byte, 1);
}

bool BinaryInput::ReadInteger(std::uint32_t& value) {
    std::uint64_t sum = 0;
    for (unsigned shift = 0; shift < std::numeric_limits<std::uint32_t>::digits; shift += kIntegerGroupBits) {
        std::uint8_t byte = 0;
        if (!ReadByte(byte)) {
            return false;
        }
        sum |= static_cast<std::uint64_t>(byte & kIntegerGroupMask) << shift;
        if ((byte & kIntegerContinues) == 0) {
            value = static_cast<std::uint32_t>(sum);
            return value == sum;
        }
    }
    return false;
}

bool BinaryInput::ReadBytes(std::uint32_t size, std::string& bytes) {
    // The size is only a claim, and a stream cannot be asked what it holds: grow by no more than has really arrived.
    bytes.clear();
    while (bytes.size() < size) {
        const std::size_t arrived = bytes.size();
        const std::size_t piece = std::min(size - arrived, std::max(arrived, kFirstPieceSize));
        bytes.resize(arrived + piece);
        if (!Read(bytes.data() + arrived, piece)) {
            return false;
        }
    }
    return true;
}

bool BinaryInput::ReadText(std::uint32_t size, std::u16string& text) {
    std::string bytes;
    if (!ReadBytes(size, bytes)) {
        return false;
    }
    // The writer ends a text at its first NUL, and so does the reader.
    text = Common::Utf8ToUtf16(std::string_view(bytes).substr(0, bytes.find('\0')));
    return true;
}

const std::string* BinaryInput::ResolveName(std::uint32_t id) {
    // Each name is read once, and its uses cost no more than the bytes of their ids.
    const auto [entry, isNew] = names_.try_emplace(id);
    std::string& name = entry->second;
    if (std::uint32_t size = 0; isNew && !(ReadInteger(size) && ReadBytes(size, name))) {
        return nullptr;
    }
    return &name;
}

bool BinaryInput::Read(void* bytes, std::size_t size) {
    file_.Read(bytes, size);
    return !file_.HasError();
}

}  // namespace Xml
