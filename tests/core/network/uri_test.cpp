#include <gtest/gtest.h>

#include <corvalux/base/text.h>
#include <corvalux/core/network/uri.h>

#include "support/errors.h"

namespace Network {
namespace {

std::string Parts(const Uri& uri) {
    return Common::Utf16ToUtf8(uri.Scheme() + u'|' + uri.Host() + u'|' + uri.Path() + u'|' + uri.Query() + u'|' +
                               uri.Fragment());
}

TEST(Uri, SplitsWithoutDecoding) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"s1://h/a/b?x=1#top", "s1|h|a/b|x=1|top"},
        {u"file:///certs/a%20b#ABC", "file||certs/a%20b||ABC"},
        {u"file:////certs/", "file||/certs/||"},
        {u"s1://h/p#f?q", "s1|h|p#f|q|"},
        {u"s1://host", "s1|host|||"},
        {u"s1://", "s1||||"},
        {u":///p", "||p||"},
        {u"/a/b#c", "file||/a/b#c||"},
        {u"C:\\certs", "file||C:\\certs||"},
        {u"", "file||||"},
    };
    for (const auto& [text, parts] : cases) {
        const Uri uri = Uri::Parse(text);
        EXPECT_EQ(Parts(uri), parts);
        EXPECT_EQ(uri.ToString(), text);
    }
}

TEST(Uri, SchemeWithoutSlashesIsRefused) {
    for (const char16_t* text : {u"mailto:x", u"file:/x", u"file:"}) {
        const Common::Error error = Testing::Thrown([&] { Uri::Parse(text); });
        EXPECT_CODE(error, 0x30406);
        EXPECT_EQ(error.Text(), text);
    }
}

TEST(Uri, RemovingTheFragmentLeavesCopiesAlone) {
    const Uri original = Uri::Parse(u"file:///certs#A#B");
    Uri copy = original;
    copy.RemoveFragment();
    EXPECT_EQ(copy.ToString(), u"file:///certs");
    EXPECT_EQ(copy.Fragment(), u"");
    EXPECT_EQ(original.Fragment(), u"A#B");
}

TEST(Uri, PathIsTakenLiterally) {
    EXPECT_EQ(Parts(Uri::FromPath(u"/a:b?c#d")), "file||/a:b?c#d||");
}

}  // namespace
}  // namespace Network
