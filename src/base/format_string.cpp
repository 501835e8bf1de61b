#include <corvalux/base/numbers.h>
#include <corvalux/base/text.h>

#include "base/short_text.h"

namespace Common {
namespace {

template <typename Char>
std::basic_string<Char> Format(std::basic_string_view<Char> pattern,
                               std::initializer_list<std::basic_string_view<Char>> arguments) {
    std::basic_string<Char> out;
    std::size_t copied = 0;
    for (std::size_t open = pattern.find('{'); open != pattern.npos; open = pattern.find('{', open + 1)) {
        std::size_t close = open + 1;
        while (close < pattern.size() && pattern[close] >= '0' && pattern[close] <= '9') {
            ++close;
        }
        if (close == open + 1 || close == pattern.size() || pattern[close] != '}') {
            continue;
        }
        const std::uint32_t index = StrToUInt32(ShortText(pattern.substr(open + 1, close - open - 1)).data());
        if (index >= arguments.size()) {
            break;
        }
        out.append(pattern.substr(copied, open - copied)).append(arguments.begin()[index]);
        copied = close + 1;
    }
    return out.append(pattern.substr(copied));
}

}  // namespace

std::string FormatString(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    return Format(pattern, arguments);
}

std::u16string FormatString(std::u16string_view pattern, std::initializer_list<std::u16string_view> arguments) {
    return Format(pattern, arguments);
}

}  // namespace Common
