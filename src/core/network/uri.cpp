#include <algorithm>

#include <corvalux/base/error.h>
#include <corvalux/core/network/error_codes.h>
#include <corvalux/core/network/uri.h>

namespace Network {
namespace {

constexpr std::size_t kNotFound = std::u16string_view::npos;
constexpr std::size_t kColonOfDriveLetter = 1;

// Removes the text up to `separator` from `rest`, and the separator too. Without a separator it takes everything.
std::u16string_view TakeUntil(std::u16string_view& rest, char16_t separator) {
    const std::u16string_view taken = rest.substr(0, rest.find(separator));
    rest.remove_prefix(std::min(taken.size() + 1, rest.size()));
    return taken;
}

}  // namespace

Uri Uri::Parse(std::u16string_view text) {
    Uri uri;
    uri.text_ = text;
    if (const std::size_t colon = text.find(u':'); colon == kNotFound || colon == kColonOfDriveLetter) {
        uri.scheme_ = kFileScheme;
        uri.path_ = text;
        return uri;
    }

    uri.scheme_ = TakeUntil(text, u':');
    if (!text.starts_with(u"//")) {
        throw Common::Error(kBadLocation, uri.text_.c_str(), Common::Here());
    }
    text.remove_prefix(2);
    uri.host_ = TakeUntil(text, u'/');
    if (text.find(u'?') != kNotFound) {
        uri.path_ = TakeUntil(text, u'?');
        uri.query_ = TakeUntil(text, u'#');
    } else {
        uri.path_ = TakeUntil(text, u'#');
    }
    uri.fragment_ = text;
    return uri;
}

Uri Uri::FromPath(std::u16string_view path) {
    Uri uri;
    uri.scheme_ = kFileScheme;
    uri.path_ = path;
    uri.text_ = uri.scheme_ + u":///" + uri.path_;
    return uri;
}

void Uri::RemoveFragment() {
    if (!fragment_.empty()) {
        text_.resize(text_.size() - fragment_.size() - 1);
        fragment_.clear();
    }
}

}  // namespace Network
