#include "ipc/message/json_object.h"

#include <cstdio>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>
#include <unicode/utf8.h>

#include <corvalux/base/bytes.h>
#include <corvalux/base/text.h>

namespace Corvalux::Imp {
namespace {

// The parsed tree can be fifty times the size of its text, which comes from a peer that need not have logged in.
constexpr std::size_t kMaxTextLength = 1024 * 1024;

// JsonCpp escapes either all that is not ASCII or none of it.
std::string EscapeInvalidUtf8(std::string_view json) {
    const Common::ByteView bytes = Common::AsBytes(json);
    std::string escaped;
    for (std::size_t begin = 0, end = 0; begin < bytes.size(); begin = end) {
        UChar32 character = 0;
        U8_NEXT(bytes.data(), end, bytes.size(), character);
        if (character >= 0) {
            escaped += json.substr(begin, end - begin);
            continue;
        }
        for (const std::uint8_t byte : bytes.subspan(begin, end - begin)) {
            char escape[sizeof "\\u00FF"];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            escaped += escape;
        }
    }
    return escaped;
}

}  // namespace

std::optional<JsonObject> JsonObject::Parse(std::string_view text) {
    if (text.empty() || text.size() > kMaxTextLength) {
        return std::nullopt;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowTrailingCommas"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());

    JsonObject object;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &object.members_, nullptr)) {
            return std::nullopt;
        }
    } catch (const Json::Exception&) {
        // This is how JsonCpp reports a text that is nested too deeply.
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
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return EscapeInvalidUtf8(Json::writeString(builder, members_));
}

}  // namespace Corvalux::Imp
