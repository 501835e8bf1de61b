#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/xml/characters.h"
#include "core/xml/input_buffer.h"
#include "core/xml/text_room.h"

/// Cuts a text document into tags and the texts between them, with references resolved and white space normalised.
/// The parser knows where in the document it is and calls the matching `Next...`.
class xml_lexer {
public:
    enum class Token {
        Error,
        EndOfInput,
        StartTag,           ///< `<name`
        EndTag,             ///< `</name`
        AttributeName,      ///< `name`
        ValueOpening,       ///< `="` or `='`
        TagClose,           ///< `>`
        EmptyElementClose,  ///< `/>`
    };

    /// `firstBytes` are those that have been read from the file already.
    xml_lexer(i_file& input, std::string_view firstBytes);

    /// Before and after the root element, where text is an error.
    Token NextOutsideRoot();

    /// Between the name of a tag and its close.
    Token NextInTag();

    /// Inside an element: appends everything up to the next tag to `text`, and returns that tag. The text goes
    /// there directly, so that it is held once.
    Token NextInContent(Xml::TextRoom text);

    /// After a `ValueOpening`: reads the value into `Text`, and its closing quotation mark.
    bool ReadValue();

    /// Says whether white space in content is kept as it stands. When an element that kept it has ended, a run that
    /// directly follows its end tag is still kept.
    void SetPreserve(bool preserve);

    /// These belong to the last token, and are valid until the next. `Text` is that of a value.
    std::string_view Name() const { return name_; }
    std::u16string_view Text() const { return {text_->data() + textStart_, textSize_}; }

    /// The start of the last token, or the offending byte when the fault lies within a text.
    Xml::Position StopPosition() const { return input_.MarkPosition(); }

private:
    /// What a run of white space would come to at this point.
    enum class Space { Dropped, Allowed, Pending };
    enum class Skipped { Nothing, Something, Error };

    Token ReadContent();
    Token ReadTag();
    Token ReadName(std::size_t prefixSize, Token token);
    Token ReadValueOpening();
    void SkipWhiteSpace();
    Skipped SkipIgnoredMarkup();
    Skipped SkipUpTo(std::string_view closing, char forbidden = '\0');

    bool ReadCdata();
    void ReadWhiteSpace(bool keep);
    bool ReadCharacters(Xml::ByteClass plain);
    bool ReadReference();
    bool ReadCharacterReference(unsigned radix);
    bool ReadEncodedCharacter();
    void CopyRun(Xml::ByteClass plain);
    void SettleSpace();
    void Append(char32_t character);
    char16_t* TextRoom(std::size_t count);

    Xml::InputBuffer input_;
    std::string_view name_;
    /// Where a token's text goes: `values_` for a value, the caller's text for content. Past `textStart_ +
    /// textSize_` it may hold room that counts for nothing.
    std::u16string* text_ = &values_;
    std::size_t textStart_ = 0;
    std::size_t textSize_ = 0;
    std::u16string values_;  ///< Only ever grows.
    Space space_ = Space::Dropped;
    char quote_ = '"';
    bool preserve_ = false;
    bool preserveFirstRun_ = false;
};
