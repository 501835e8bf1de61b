#pragma once

#include <string>
#include <string_view>

#include <corvalux/base/text.h>

namespace Common::Registry {

/// Two names are the same when these forms of them are.
inline std::u16string FoldName(std::u16string name) {
    ToUpperCase(name);
    return name;
}

/// Takes the first component, and the separator after it, off a key path or another list.
inline std::u16string TakeComponent(std::u16string_view& path, char16_t separator = u'\\') {
    const std::size_t end = path.find(separator);
    std::u16string head(path.substr(0, end));
    path.remove_prefix(end == path.npos ? path.size() : end + 1);
    return head;
}

}  // namespace Common::Registry
