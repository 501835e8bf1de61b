/*
 * Checks that file names survive the trip from native bytes to UTF-16 and back. A byte that does
 * not decode as UTF-8 becomes the unit 0xF800 plus its value, so 0xE9 turns into U+F8E9, and a
 * character that already lies among these escapes is itself escaped byte by byte. That keeps two
 * different native names from sharing one unicode form.
 */
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <corvalux/core/file/name_codec.h>

namespace {

// ICU's default character set on Linux is UTF-8, whatever the locale.

TEST(NameCodec, EscapesWhatItCannotDecodeAndWhatLooksLikeAnEscape) {
    const struct {
        std::string native;
        std::u16string unicode;
    } cases[] = {
        {"", u""},
        {"plain.txt", u"plain.txt"},
        {"\xC3\xA9-\xF0\x9F\x98\x80", u"\u00E9-\U0001F600"},
        {"a\xE9z", u"a\uF8E9z"},
        {"cut\xE2\x82", u"cut\uF8E2\uF882"},
        {"\xE2\x82\xC3\xA9", u"\uF8E2\uF882\u00E9"},
        {"\xC0\xAF", u"\uF8C0\uF8AF"},            // An overlong '/'.
        {"\xED\xA0\x80", u"\uF8ED\uF8A0\uF880"},  // A surrogate.
        {"\xEF\xA3\xA9", u"\uF8EF\uF8A3\uF8A9"},  // U+F8E9, itself an escape.
        {"\xEF\xA1\xBF\xEF\xA4\x80", u"\uF87F\uF900"},
        {"\xEF\xBB\xBF\xEF\xBF\xBF", u"\uFEFF\uFFFF"},
    };
    for (const auto& name : cases) {
        EXPECT_EQ(NativeToUnicode(name.native.c_str()), name.unicode);
        EXPECT_EQ(UnicodeToNative(name.unicode.c_str()), name.native);
    }
}

TEST(NameCodec, AnUnpairedSurrogateEmptiesTheWholeName) {
    for (const char16_t* name : {u"a\xD800", u"a\xD800z", u"\xDC00z", u"\u00E9\xD800\u00E9"}) {
        EXPECT_EQ(UnicodeToNative(name), "");
    }
    // An ordinary name still converts after the failures above, so a failure must leave no state
    // behind.
    EXPECT_EQ(UnicodeToNative(u"\u00E9"), "\xC3\xA9");
}

TEST(NameCodec, EveryNativeNameComesBackOnEveryThread) {
    // The names hold no NUL byte, since c_str() would cut them there. Fixed seeds make a failing
    // round repeat, and two threads run at once to expose state that conversions might share.
    const auto convertMany = [](unsigned seed) {
        // Bytes that often meet in whole, broken and reserved sequences.
        const std::string alphabet = "a/\x80\x9F\xA1\xA2\xA3\xA4\xBF\xC0\xC3\xE0\xED\xEF\xF0\xF4\xFF";
        std::minstd_rand random(seed);
        for (int round = 0; round < 5000; ++round) {
            std::string name(1 + random() % 8, ' ');
            for (char& byte : name) {
                byte = alphabet[random() % alphabet.size()];
            }
            ASSERT_EQ(UnicodeToNative(NativeToUnicode(name.c_str()).c_str()), name);
        }
    };
    const std::jthread first(convertMany, 1);
    const std::jthread second(convertMany, 2);
}

}  // namespace
