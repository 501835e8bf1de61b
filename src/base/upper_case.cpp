#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <corvalux/base/text.h>

namespace Common {

bool ToUpperCase(std::u16string& text) {
    icu::UnicodeString upper(static_cast<UBool>(false), text.data(), static_cast<std::int32_t>(text.size()));
    // Names are compared in this form by processes of any language, and Turkish would give "i" another capital.
    if (upper.toUpper(icu::Locale::getRoot()).isBogus() != 0) {
        return false;
    }
    text = std::u16string(upper.getBuffer(), static_cast<std::size_t>(upper.length()));
    return true;
}

}  // namespace Common
