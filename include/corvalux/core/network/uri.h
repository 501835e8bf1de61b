#pragma once

#include <string>
#include <string_view>

namespace Network {

/// A text of the form scheme://host/path?query#fragment, split into its parts. Nothing is decoded or normalised.
///
/// The slash that ends the host is not part of the path: file:///certs/ has the relative path certs/, while
/// file:////certs/ has the absolute path /certs/.
class Uri {
public:
    static constexpr std::u16string_view kFileScheme = u"file";

    /// A text without a colon, or with one as its second character, is the path of a file.
    /// Throws a Common::Error with the code kBadLocation if the scheme is not followed by "//".
    static Uri Parse(std::u16string_view text);

    /// The URI of a file or folder. Unlike Parse, it gives no meaning to a ':', '?' or '#' in the path.
    static Uri FromPath(std::u16string_view path);

    const std::u16string& Scheme() const { return scheme_; }
    const std::u16string& Host() const { return host_; }
    const std::u16string& Path() const { return path_; }
    const std::u16string& Query() const { return query_; }
    const std::u16string& Fragment() const { return fragment_; }

    /// The whole text.
    const std::u16string& ToString() const { return text_; }

    /// Drops the fragment, from the whole text too.
    void RemoveFragment();

private:
    Uri() = default;

    std::u16string scheme_;
    std::u16string host_;
    std::u16string path_;
    std::u16string query_;
    std::u16string fragment_;
    std::u16string text_;
};

}  // namespace Network
