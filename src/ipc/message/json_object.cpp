#include "ipc/message/json_object.h"

#include <iterator>
#include <memory>

#include <json/reader.h>

#include <corvalux/base/bytes.h>
#include <corvalux/base/text.h>

#include "base/code_point.h"
#include "base/hex.h"

namespace Corvalux::Imp {
namespace {

// The parsed tree can be fifty times the size of its text, which comes from a peer that need not have logged in.
constexpr std::size_t kMaxTextLength = 1024 * 1024;

// Our own conversions let a lone surrogate through, but it is not valid UTF-8 to a peer's JSON reader.
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
/// Below it, a character is written as \u00xx unless it has an escape of its own.
constexpr char32_t kFirstPrintable = 0x20;
constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Each byte of an invalid sequence or of a surrogate becomes \u00XX; a control character has its short escape or
// \u00xx, and any other character stands as it is.
void PutQuoted(std::string_view text, std::string& out) {
    out += '"';
    while (!text.empty()) {
        const Common::Utf8Sequence sequence = Common::ReadUtf8(text);
        const std::string_view bytes = text.substr(0, sequence.length);
        text.remove_prefix(bytes.size());
        if (!sequence.valid || (sequence.point >= kFirstSurrogate && sequence.point <= kLastSurrogate)) {
            for (const std::uint16_t byte : Common::AsBytes(bytes)) {
                Common::PutHex(std::back_inserter(out.append("\\u")), byte);
            }
            continue;
        }
        switch (sequence.point) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (sequence.point < kFirstPrintable) {
                out.append("\\u00");
                out += kLowerHexDigits[sequence.point >> 4];
                out += kLowerHexDigits[sequence.point & 0xF];
            } else {
                out += bytes;
            }
        }
    }
    out += '"';
}

// Building a reader from its settings costs several times what it then does with a handshake's few members, so each
// thread keeps one. It may not be shared between threads.
thread_local std::unique_ptr<Json::CharReader> tReader;

Json::CharReader& Reader() {
    if (!tReader) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowTrailingCommas"] = false;
        tReader.reset(builder.newCharReader());
    }
    return *tReader;
}

}  // namespace

std::optional<JsonObject> JsonObject::Parse(std::string_view text) {
    if (text.empty() || text.size() > kMaxTextLength) {
        return std::nullopt;
    }
    JsonObject object;
    try {
        if (!Reader().parse(text.data(), text.data() + text.size(), &object.members_, nullptr)) {
            return std::nullopt;
        }
    } catch (const Json::Exception&) {
        // This is how JsonCpp reports a text that is nested too deeply. The reader may have been left half way.
        tReader.reset();
        return std::nullopt;
    }
    if (!object.members_.isObject() && !object.members_.isNull()) {
        return std::nullopt;
    }
    return object;
}

std::string JsonObject::Text(const char* key) const {
    const Json::Value& member = members_[key];
    return member.isString() || member.isBool() ? member.asString() : std::string();
}

std::u16string JsonObject::WideText(const char* key) const {
    return Common::Utf8ToUtf16(Text(key));
}

bool JsonObject::Flag(const char* key) const {
    const Json::Value& member = members_[key];
    return member.isConvertibleTo(Json::booleanValue) && member.asBool();
}

void JsonObject::SetWideText(const char* key, std::u16string_view text) {
    SetText(key, Common::Utf16ToUtf8(text));
}

std::string JsonObject::Write() const {
    std::string out = "{";
    for (auto member = members_.begin(); member != members_.end(); ++member) {
        if (!member->isString() && !member->isBool()) {
            continue;
        }
        if (out.size() > 1) {
            out += ',';
        }
        const char* nameEnd = nullptr;
        const char* const name = member.memberName(&nameEnd);
        PutQuoted({name, static_cast<std::size_t>(nameEnd - name)}, out);
        out += ':';
        if (member->isBool()) {
            out += member->asBool() ? "true" : "false";
        } else {
            const char* textEnd = nullptr;
            const char* text = nullptr;
            member->getString(&text, &textEnd);
            PutQuoted({text, static_cast<std::size_t>(textEnd - text)}, out);
        }
    }
    return out += '}';
}

}  // namespace Corvalux::Imp
