#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/tag.h>
#include <corvalux/core/xml/writer.h>

#include "core/xml/escape.h"
#include "core/xml/output_buffer.h"
#include "core/xml/syntax.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

class TextWriter {
public:
    TextWriter(o_file& file, std::uint32_t flags) : output_(file), flags_(flags), indent_((flags & kXmlIndent) != 0) {}

    void WriteDocument(const xml_tag& root) {
        if ((flags_ & kXmlByteOrderMark) != 0) {
            output_.Append(Xml::kByteOrderMark);
        }
        if ((flags_ & kXmlNoDeclaration) == 0) {
            output_.Append(kDeclaration);
        }
        WriteTag(root, 0);
        output_.Append(Xml::kLineBreak);
        output_.Drain();
    }

private:
    void WriteTag(const xml_tag& tag, std::size_t level) {
        if (std::string_view(tag.Name) == kXmlCommentName) {
            WriteComment(tag.Text.front());
            return;
        }
        WriteNameAndAttributes(tag);
        const bool shortForm = tag.Children.empty() && !(indent_ && level == 0);
        if (shortForm && tag.Text.front().empty()) {
            output_.Append(indent_ ? " />" : "/>");
            return;
        }
        output_.Append('>');
        if (shortForm) {
            WriteEscaped(tag.Text.front(), Xml::TextPlace::Element);
        } else {
            WriteContent(tag, level);
        }
        output_.Append("</");
        output_.Append(tag.Name);
        output_.Append('>');
    }

    void WriteNameAndAttributes(const xml_tag& tag) {
        output_.Append('<');
        output_.Append(tag.Name);
        for (const auto& [name, value] : tag.Attributes) {
            output_.Append(' ');
            output_.Append(name);
            output_.Append("=\"");
            WriteEscaped(value, Xml::TextPlace::Attribute);
            output_.Append('"');
        }
    }

    void WriteContent(const xml_tag& tag, std::size_t level) {
        const std::size_t childCount = tag.Children.size();
        for (std::size_t i = 0; i <= childCount; ++i) {
            const bool childFollows = i < childCount;
            if (WriteSegment(tag.Text[i], i > 0, level + 1)) {
                BreakLine(childFollows ? level + 1 : level);
            }
            if (childFollows) {
                WriteTag(*tag.Children[i], level + 1);
            }
        }
    }

    /// Returns whether a line break must follow. A space next to a child is written as a line break, which the reader
    /// turns back into that space.
    bool WriteSegment(std::u16string_view text, bool followsChild, std::size_t level) {
        const bool endsWithSpace = text.ends_with(u' ');
        text.remove_suffix(endsWithSpace ? 1 : 0);
        if (!text.empty()) {
            const bool startsWithSpace = followsChild && text.size() > 1 && text.starts_with(u' ');
            text.remove_prefix(startsWithSpace ? 1 : 0);
            if (startsWithSpace || indent_) {
                BreakLine(level);
            }
            WriteEscaped(text, Xml::TextPlace::Element);
        }
        return endsWithSpace || indent_;
    }

    void BreakLine(std::size_t level) {
        output_.Append(Xml::kLineBreak);
        for (; indent_ && level != 0; --level) {
            output_.Append('\t');
        }
    }

    void WriteEscaped(std::u16string_view text, Xml::TextPlace place) {
        if (text.size() <= Xml::OutputBuffer::kCapacity && Xml::CopyIfPlain(text, output_.Reserve(text.size()))) {
            output_.Commit(text.size());
            return;
        }
        escaped_.clear();
        xml_escape_text(escaped_, text, place);
        output_.Append(escaped_);
    }

    void WriteComment(std::u16string_view text) {
        escaped_.clear();
        Xml::AppendComment(escaped_, text);
        output_.Append(escaped_);
    }

    Xml::OutputBuffer output_;
    std::string escaped_;
    const std::uint32_t flags_;
    const bool indent_;
};

}  // namespace

void xml_save_document(const xml_tag* root, o_file* output, std::uint32_t flags) {
    if (root == nullptr) {
        return;
    }
    if ((flags & kXmlBinary) != 0) {
        xml_save_binary(root, output);
    } else {
        TextWriter(*output, flags).WriteDocument(*root);
    }
    output->Flush();
}
