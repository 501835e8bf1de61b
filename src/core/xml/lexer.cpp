/*
 * Turns the bytes of a document into tokens for the parser, which picks the entry point by where
 * it is. Content and values share the same steps: these append to the string that text_ points to,
 * while space_ remembers a run of white space until what follows shows whether it counts. Views
 * into the buffer may die at the next look ahead, so a name is taken only once it is complete.
 */
#include "core/xml/lexer.h"

#include <algorithm>
#include <utility>

#include "base/code_point.h"
#include "base/digits.h"
#include "core/xml/syntax.h"

using Common::DigitValue;
using Xml::Is;

namespace {

struct Entity {
    std::string_view reference;
    char16_t character;
};

constexpr Entity kEntities[] = {
    {"&lt;", u'<'}, {"&gt;", u'>'}, {"&amp;", u'&'}, {"&apos;", u'\''}, {"&quot;", u'"'},
};

constexpr std::string_view kDoctypeOpening = "<!DOCTYPE";

}  // namespace

xml_lexer::xml_lexer(i_file& input, std::string_view firstBytes) : input_(input, firstBytes) {
    input_.SkipIf(Xml::kByteOrderMark);
}

xml_lexer::Token xml_lexer::NextOutsideRoot() {
    Skipped skipped = Skipped::Something;
    while (skipped == Skipped::Something) {
        SkipWhiteSpace();
        if (input_.Peek() != '<') {
            return input_.AtEnd() ? Token::EndOfInput : Token::Error;
        }
        skipped = SkipIgnoredMarkup();
    }
    return skipped == Skipped::Error ? Token::Error : ReadTag();
}

xml_lexer::Token xml_lexer::NextInTag() {
    SkipWhiteSpace();
    switch (input_.Peek()) {
    case '>':
        input_.Skip(1);
        return Token::TagClose;
    case '/':
        // The start tag left white space to be dropped, but an empty element is over at once, and
        // what follows belongs to the parent's text: "<b/> c" gives " c".
        space_ = Space::Allowed;
        return input_.SkipIf("/>") ? Token::EmptyElementClose : Token::Error;
    case '=':
        return ReadValueOpening();
    default:
        return ReadName(0, Token::AttributeName);
    }
}

xml_lexer::Token xml_lexer::NextInContent(Xml::TextRoom text) {
    text_ = &text.room;
    textStart_ = text.end;
    textSize_ = 0;
    const Token token = ReadContent();
    text.end += textSize_;
    text_ = &values_;
    textStart_ = 0;
    textSize_ = 0;
    return token;
}

xml_lexer::Token xml_lexer::ReadContent() {
    for (bool first = std::exchange(preserveFirstRun_, false);;) {
        input_.Mark();
        const char byte = input_.Peek();
        if (Is(byte, Xml::WhiteSpace)) {
            ReadWhiteSpace(preserve_ || first);
        } else if (byte != '<') {
            if (!ReadCharacters(Xml::PlainInContent)) {
                return Token::Error;
            }
        } else if (const Skipped skipped = SkipIgnoredMarkup(); skipped != Skipped::Nothing) {
            if (skipped == Skipped::Error) {
                return Token::Error;
            }
            // Leaves `first` as it is, so a comment between an end tag and the run after it does
            // not stop that run from being kept.
            continue;
        } else if (!input_.SkipIf(Xml::kCdataOpening)) {
            return ReadTag();
        } else if (!ReadCdata()) {
            return Token::Error;
        }
        first = false;
    }
}

bool xml_lexer::ReadValue() {
    textSize_ = 0;
    space_ = Space::Dropped;
    // The plain set leaves out both quotation marks, so a run stops at either and the loop can
    // compare it with quote_. The other kind is taken as an ordinary character.
    for (input_.Mark(); input_.Peek() != quote_; input_.Mark()) {
        const char byte = input_.Peek();
        if (Is(byte, Xml::WhiteSpace)) {
            ReadWhiteSpace(false);
        } else if (byte == '<' || !ReadCharacters(Xml::PlainInValue)) {
            return false;
        }
    }
    input_.Skip(1);
    // A run still pending before the closing mark is given up here, so "  a  b " comes to "a b".
    space_ = Space::Dropped;
    return true;
}

void xml_lexer::SetPreserve(bool preserve) {
    // The old setting covers just the next call of NextInContent, so the switch back has to be
    // made between the end tag and that call.
    preserveFirstRun_ = std::exchange(preserve_, preserve);
}

xml_lexer::Token xml_lexer::ReadTag() {
    if (input_.StartsWith("</")) {
        space_ = Space::Allowed;
        return ReadName(2, Token::EndTag);
    }
    // White space before a start tag counts, before an end tag it does not: in "a <b>c </b>" the
    // texts are "a " and "c".
    SettleSpace();
    space_ = Space::Dropped;
    return ReadName(1, Token::StartTag);
}

xml_lexer::Token xml_lexer::ReadName(std::size_t prefixSize, Token token) {
    input_.Skip(prefixSize);
    if (!Is(input_.Peek(), Xml::NameStart)) {
        return Token::Error;
    }
    do {
        const char* const bytes = input_.Ahead().data();
        std::size_t count = 1;
        while (Is(bytes[count], Xml::NamePart)) {
            ++count;
        }
        // The loop may have stopped at the NUL behind the buffered bytes instead of the end of the
        // name. The Peek below then reads on, while the mark keeps the first part.
        input_.Skip(count);
    } while (Is(input_.Peek(), Xml::NamePart));
    name_ = input_.SinceMark().substr(prefixSize);
    return token;
}

xml_lexer::Token xml_lexer::ReadValueOpening() {
    do {
        input_.Skip(1);
        quote_ = input_.Peek();
    } while (Is(quote_, Xml::WhiteSpace));
    if (quote_ != '"' && quote_ != '\'') {
        return Token::Error;
    }
    input_.Skip(1);
    return Token::ValueOpening;
}

void xml_lexer::SkipWhiteSpace() {
    input_.Mark();
    while (Is(input_.Peek(), Xml::WhiteSpace)) {
        input_.Skip(1);
        // Marking after each byte lets a long run go at the next read instead of making the buffer
        // grow.
        input_.Mark();
    }
}

xml_lexer::Skipped xml_lexer::SkipIgnoredMarkup() {
    // One byte more than the word, to tell it from a longer one. The SkipIf calls below look less
    // far ahead, so they move no bytes and the view stays valid.
    const std::string_view ahead = input_.Ahead(kDoctypeOpening.size() + 1);
    if (input_.SkipIf("<!--")) {
        return SkipUpTo("-->");
    }
    if (input_.SkipIf("<?")) {
        return SkipUpTo("?>");
    }
    if (ahead.starts_with(kDoctypeOpening) && Is(ahead.data()[kDoctypeOpening.size()], Xml::WhiteSpace)) {
        // An internal subset could declare entities, which this reader does not expand.
        return SkipUpTo(">", '[');
    }
    return Skipped::Nothing;
}

xml_lexer::Skipped xml_lexer::SkipUpTo(std::string_view closing, char forbidden) {
    for (;; input_.Skip(1)) {
        input_.Mark();
        const char byte = input_.Peek();
        if (byte == closing.front() && input_.SkipIf(closing)) {
            return Skipped::Something;
        }
        // The NUL at the end of the input is not legal, which turns an unclosed comment into an
        // error. Bytes from 0x80 on pass without being decoded.
        if (byte == forbidden || !Xml::IsLegal(static_cast<unsigned char>(byte))) {
            return Skipped::Error;
        }
    }
}

bool xml_lexer::ReadCdata() {
    SettleSpace();
    for (;;) {
        input_.Mark();
        const char byte = input_.Peek();
        if (Is(byte, Xml::PlainInCdata)) {
            CopyRun(Xml::PlainInCdata);
        } else if (byte == '\r') {
            input_.Skip(1);
        } else if (input_.SkipIf(Xml::kCdataClosing)) {
            return true;
        } else if (!ReadEncodedCharacter()) {
            return false;
        }
    }
}

void xml_lexer::ReadWhiteSpace(bool keep) {
    if (!keep) {
        SkipWhiteSpace();
        // Only noted, as the next step decides: a character or a start tag writes one space, an
        // end tag or the closing quotation mark none.
        space_ = space_ == Space::Dropped ? Space::Dropped : Space::Pending;
        return;
    }
    SettleSpace();
    while (Is(input_.Peek(), Xml::WhiteSpace)) {
        CopyRun(Xml::WhiteSpace);
    }
}

bool xml_lexer::ReadCharacters(Xml::ByteClass plain) {
    SettleSpace();
    const char byte = input_.Peek();
    if (Is(byte, plain)) {
        CopyRun(plain);
        return true;
    }
    return byte == '&' ? ReadReference() : ReadEncodedCharacter();
}

bool xml_lexer::ReadReference() {
    for (const Entity& entity : kEntities) {
        if (input_.SkipIf(entity.reference)) {
            Append(entity.character);
            return true;
        }
    }
    // Must be tried before "&#", which would match too and then fail at the x.
    if (input_.SkipIf("&#x")) {
        return ReadCharacterReference(16);
    }
    return input_.SkipIf("&#") && ReadCharacterReference(10);
}

bool xml_lexer::ReadCharacterReference(unsigned radix) {
    if (DigitValue(input_.Peek()) >= radix) {
        return false;
    }
    char32_t character = 0;
    for (unsigned digit; (digit = DigitValue(input_.Peek())) < radix; input_.Skip(1)) {
        character = character * radix + digit;
        // Testing after each digit keeps the product within 32 bits however many digits come.
        // "&#x41;" runs through 4 and then 4 * 16 + 1 = 65.
        if (character > Common::kLastCodePoint) {
            return false;
        }
    }
    if (!input_.SkipIf(";")) {
        return false;
    }
    // Legality is not tested here, which is how control characters that xml_escape_text wrote as
    // references come back.
    Append(character);
    return true;
}

bool xml_lexer::ReadEncodedCharacter() {
    const std::string_view ahead = input_.Ahead(Common::kLongestUtf8Sequence);
    const Common::Utf8Sequence sequence = ahead.empty() ? Common::Utf8Sequence() : Common::ReadUtf8(ahead);
    if (!sequence.valid || !Xml::IsLegal(sequence.point)) {
        return false;
    }
    input_.Skip(sequence.length);
    Append(sequence.point);
    return true;
}

void xml_lexer::CopyRun(Xml::ByteClass plain) {
    const std::string_view ahead = input_.Ahead();
    const char* const bytes = ahead.data();
    // One unit per byte is enough, since only ASCII is copied. The NUL is in no class, so it ends
    // the run, and the look at the byte after a space stays inside the buffer. Callers check that
    // the first byte is plain, or their loops would not move on.
    char16_t* const text = TextRoom(ahead.size());
    std::size_t count = 0;
    // A single space between two words is the same under every white-space rule, so a whole sentence is one run.
    while (Is(bytes[count], plain) || (bytes[count] == ' ' && Is(bytes[count + 1], plain))) {
        text[count] = static_cast<char16_t>(bytes[count]);
        ++count;
    }
    textSize_ += count;
    input_.Skip(count);
    input_.Mark();
}

void xml_lexer::SettleSpace() {
    if (std::exchange(space_, Space::Allowed) == Space::Pending) {
        Append(u' ');
    }
}

void xml_lexer::Append(char32_t character) {
    textSize_ += Common::StoreUtf16(TextRoom(Common::kLongestUtf16Sequence), character);
}

char16_t* xml_lexer::TextRoom(std::size_t count) {
    const std::size_t end = textStart_ + textSize_;
    if (text_->size() - end < count) {
        text_->resize(std::max(end + count, 2 * text_->size()));
    }
    return text_->data() + end;
}
