#include "ipc/message/json_object.h"

#include <iterator>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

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

// JsonCpp escapes either all that is not ASCII or none of it.
std::string EscapeInvalidUtf8(std::string_view json) {
    std::string escaped;
    while (!json.empty()) {
        const Common::Utf8Sequence sequence = Common::ReadUtf8(json);
        const std::string_view bytes = json.substr(0, sequence.length);
        json.remove_prefix(bytes.size());
        if (sequence.valid && (sequence.point < kFirstSurrogate || sequence.point > kLastSurrogate)) {
            escaped += bytes;
            continue;
        }
        for (const std::uint16_t byte : Common::AsBytes(bytes)) {
            Common::PutHex(std::back_inserter(escaped.append("\\u")), byte);
        }
    }
    return escaped;
}

// Building a reader or a writer from its settings costs several times what it then does with a handshake's few
// members, so each thread keeps one of each. Neither may be shared between threads.
thread_local std::unique_ptr<Json::CharReader> tReader;
thread_local std::unique_ptr<Json::StreamWriter> tWriter;

Json::CharReader& Reader() {
    if (!tReader) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowTrailingCommas"] = false;
        tReader.reset(builder.newCharReader());
    }
    return *tReader;
}

Json::StreamWriter& Writer() {
    if (!tWriter) {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        tWriter.reset(builder.newStreamWriter());
    }
    return *tWriter;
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
    std::ostringstream text;
    Writer().write(members_, &text);
    return EscapeInvalidUtf8(text.view());
}

}  // namespace Corvalux::Imp
