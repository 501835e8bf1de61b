#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

namespace Corvalux::Imp {

/// A JSON object of texts and flags, as the handshake uses it. No input makes it throw.
class JsonObject {
public:
    /// Nothing unless the text is an object, or null, which has no members.
    static std::optional<JsonObject> Parse(std::string_view text);

    /// A string gives itself and a boolean "true" or "false". Anything else, or no such member, gives the empty text.
    std::string Text(const char* key) const;
    std::u16string WideText(const char* key) const;
    /// True for true and for a number other than 0.
    bool Flag(const char* key) const;
    bool IsNumber(const char* key) const { return members_[key].isNumeric(); }

    void SetText(const char* key, const std::string& text) { members_[key] = text; }
    void SetWideText(const char* key, std::u16string_view text);
    void SetFlag(const char* key, bool flag) { members_[key] = flag; }

    /// The texts and flags, without white space and in the order of the keys. Valid UTF-8 stands as it is; any other
    /// byte becomes \u00XX.
    std::string Write() const;

private:
    Json::Value members_{Json::objectValue};
};

}  // namespace Corvalux::Imp
