// The binary form of an error: a version byte, then one record for each node, outermost first.
//
//     record = u32 code, u64 location id, text, entry..., 0x00
//     entry  = name, then 'A' and a text, 'W' and a text, or 'N' and a u64
//
// Texts and names end with a NUL. A record's text and a 'W' value are UTF-8 here and UTF-16 in memory.

#include <forward_list>
#include <new>
#include <optional>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>

#include "base/intern_string.h"
#include "base/little_endian.h"

namespace Common {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kRecordHeadSize = sizeof(std::uint32_t) + sizeof(std::uint64_t);

constexpr char kNarrow = 'A';
constexpr char kWide = 'W';
constexpr char kNumber = 'N';

constexpr std::string_view kFileEntry = "$file";
constexpr std::string_view kFunctionEntry = "$func";
constexpr std::string_view kLineEntry = "$line";

void WriteText(Bytes& buffer, std::string_view text) {
    const ByteView bytes = AsBytes(text.substr(0, text.find('\0')));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    buffer.push_back(0);
}

void WriteEntry(Bytes& buffer, const ErrorField& entry) {
    // An empty name would read as the end of the record.
    if (entry.name.empty()) {
        return;
    }
    WriteText(buffer, entry.name);
    if (const auto* narrow = std::get_if<std::string_view>(&entry.value)) {
        buffer.push_back(kNarrow);
        WriteText(buffer, *narrow);
    } else if (const auto* wide = std::get_if<std::u16string_view>(&entry.value)) {
        buffer.push_back(kWide);
        WriteText(buffer, Utf16ToUtf8(*wide));
    } else {
        buffer.push_back(kNumber);
        Append(buffer, std::get<std::uint64_t>(entry.value));
    }
}

void WriteRecord(Bytes& buffer, const ErrorInfo& node) {
    const ErrorLocation& location = node.Location();
    Append(buffer, node.Code());
    Append(buffer, location.id);
    WriteText(buffer, Utf16ToUtf8(node.GetText()));
    for (const ErrorField& field : node.Fields()) {
        WriteEntry(buffer, field);
    }
    if (location.file != nullptr) {
        WriteEntry(buffer, {kFileEntry, std::string_view(location.file)});
    }
    if (location.function != nullptr) {
        WriteEntry(buffer, {kFunctionEntry, std::string_view(location.function)});
    }
    if (location.line != 0) {
        WriteEntry(buffer, {kLineEntry, std::uint64_t{location.line}});
    }
    buffer.push_back(0);
}

/// One record, taken from the front of the input. Its narrow texts borrow from that input.
class RecordReader {
public:
    explicit RecordReader(std::string_view& input) : input_(input) {}

    /// False when no complete record with a code stands there.
    bool Read() {
        if (!TakeNumber(code) || code == 0 || !TakeNumber(location.id) || !TakeWideText(text)) {
            return false;
        }
        for (std::string_view name; TakeText(name);) {
            if (name.empty()) {
                return true;
            }
            if (!TakeValue(name)) {
                break;
            }
        }
        return false;
    }

    std::uint32_t code = 0;
    ErrorLocation location;
    std::u16string text;
    std::vector<ErrorField> fields;

private:
    template <typename T>
    bool TakeNumber(T& number) {
        if (input_.size() < sizeof number) {
            return false;
        }
        number = Load<T>(input_.data());
        input_.remove_prefix(sizeof number);
        return true;
    }

    bool TakeText(std::string_view& value) {
        const std::size_t end = input_.find('\0');
        if (end == std::string_view::npos) {
            return false;
        }
        value = input_.substr(0, end);
        input_.remove_prefix(end + 1);
        return true;
    }

    bool TakeWideText(std::u16string& value) {
        std::string_view utf8;
        return TakeText(utf8) && Utf8ToUtf16(value, utf8);
    }

    bool TakeValue(std::string_view name) {
        char type = 0;
        if (!TakeNumber(type)) {
            return false;
        }
        if (std::string_view value; type == kNarrow && TakeText(value)) {
            AddNarrow(name, value);
        } else if (std::uint64_t number = 0; type == kNumber && TakeNumber(number)) {
            AddNumber(name, number);
        } else if (type == kWide && TakeWideText(wideValues_.emplace_front())) {
            fields.push_back({name, std::u16string_view(wideValues_.front())});
        } else {
            return false;
        }
        return true;
    }

    void AddNarrow(std::string_view name, std::string_view value) {
        if (name == kFileEntry) {
            location.file = InternString(value);
        } else if (name == kFunctionEntry) {
            location.function = InternString(value);
        } else {
            fields.push_back({name, value});
        }
    }

    void AddNumber(std::string_view name, std::uint64_t number) {
        if (name == kLineEntry) {
            location.line = static_cast<std::uint32_t>(number);
        } else {
            fields.push_back({name, number});
        }
    }

    std::string_view& input_;
    std::forward_list<std::u16string> wideValues_;
};

}  // namespace

Bytes Error::Serialize(const Error& error) {
    Bytes buffer;
    error.WriteTo(buffer);
    return buffer;
}

void Error::WriteTo(Bytes& buffer) const {
    buffer.push_back(kVersion);
    for (const ErrorInfo* node = head_; node != nullptr; node = node->Inner()) {
        WriteRecord(buffer, *node);
    }
}

Error Error::Deserialize(ByteView bytes) {
    Error result;
    if (bytes.size() <= kRecordHeadSize || bytes[0] != kVersion) {
        return result;
    }
    std::string_view input = AsText(bytes.subspan(1));
    for (ErrorInfo** link = &result.head_;; link = &(*link)->inner_) {
        RecordReader record(input);
        if (!record.Read()) {
            return result;
        }
        *link = ErrorInfo::Make(record.code, record.text, record.fields, record.location, ErrorInfo::Origin::Stored);
        if (*link == nullptr) {
            throw std::bad_alloc();
        }
    }
}

bool Error::IsDamagedRecord(ByteView bytes) {
    if (bytes.empty()) {
        return false;
    }
    if (bytes[0] != kVersion) {
        return true;
    }
    if (bytes.size() == 1 || (bytes.size() > kRecordHeadSize && Load<std::uint32_t>(&bytes[1]) == 0)) {
        return false;
    }
    std::string_view input = AsText(bytes.subspan(1));
    return !RecordReader(input).Read();
}

}  // namespace Common
