/*
 * Feeds documents to the reader from memory and turns trees back into text, so that a test can
 * state what it expects as one short string. Load wraps bytes in a Stream, which can cut them into
 * small pieces, and returns the root with the success flag and the position that the reader
 * reports. For comparison a tree becomes an outline or, through the writer and a memory file, a
 * saved document.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <corvalux/base/text.h>
#include <corvalux/core/file/file.h>
#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/tag.h>
#include <corvalux/core/xml/writer.h>

namespace Testing {

/// Gives its bytes in pieces of at most `pieceSize`, as a pipe would, and then ends or fails.
class Stream final : public i_file {
public:
    explicit Stream(std::string_view bytes, std::size_t pieceSize = SIZE_MAX) : rest(bytes), pieceSize_(pieceSize) {}

    void Read(void* buffer, std::size_t count, std::size_t* done) override {
        largestRequest = std::max(largestRequest, count);
        // The error comes only with a read that finds nothing left, so all bytes are delivered
        // before it, and that read also reports zero bytes.
        if (rest.empty() && errorAtEnd) {
            SetError(errorAtEnd);
        }
        *done = rest.copy(static_cast<char*>(buffer), std::min(count, pieceSize_));
        rest.remove_prefix(*done);
    }

    // Only a view: the caller's bytes must outlive the stream.
    std::string_view rest;
    Common::Error errorAtEnd;
    std::size_t largestRequest = 0;

private:
    const std::size_t pieceSize_;
};

struct Loaded {
    bool ok = false;
    // Can hold a partial tree after a failure, so ok tells the outcome and a non-null root does
    // not.
    std::unique_ptr<xml_tag> root;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

inline Loaded Load(i_file& input) {
    Loaded loaded;
    // Starts null because the reader replaces whatever tree it is handed.
    xml_tag* root = nullptr;
    loaded.ok = xml_load_document(root, &input, loaded.line, loaded.column);
    loaded.root.reset(root);
    return loaded;
}

inline Loaded Load(std::string_view bytes, std::size_t pieceSize = SIZE_MAX) {
    Stream input(bytes, pieceSize);
    return Load(input);
}

inline std::string Save(const xml_tag& root, std::uint32_t flags) {
    const auto file = Common::MemoryFile::Create();
    xml_save_document(&root, file.get(), flags);
    return {static_cast<const char*>(file->GetData()), file->GetSize()};
}

/// The tree as `name attribute=value(text<child>text)`, with nothing escaped.
inline std::string Outline(const xml_tag& tag) {
    std::string outline = tag.Name;
    for (const auto& [name, value] : tag.Attributes) {
        outline += ' ' + std::string(name) + '=' + Common::Utf16ToUtf8(value);
    }
    outline += '(' + Common::Utf16ToUtf8(tag.Text.at(0));
    // Text i stands before child i and one more text follows the last child, so an element has one
    // text more than it has children.
    for (std::size_t i = 0; i < tag.Children.size(); ++i) {
        outline += tag.Children[i]->Parent == &tag ? "<" : "<orphan ";
        outline += Outline(*tag.Children[i]) + '>' + Common::Utf16ToUtf8(tag.Text.at(i + 1));
    }
    return outline + ')';
}

/// The outline of what the bytes read as, or "failed".
inline std::string Outline(std::string_view bytes, std::size_t pieceSize = SIZE_MAX) {
    const Loaded loaded = Load(bytes, pieceSize);
    return loaded.ok ? Outline(*loaded.root) : "failed";
}

/// An element `r` with these texts and an empty element `c` between each two.
inline std::unique_ptr<xml_tag> WithTexts(const std::vector<std::u16string>& texts) {
    auto root = std::make_unique<xml_tag>("r");
    // A new element has one text and each child adds one, so two texts need one child: "a" and "b"
    // give r(a<c()>b).
    while (root->Text.size() < texts.size()) {
        root->AppendChild("c");
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        root->Text[i] = texts[i];
    }
    return root;
}

inline std::string Repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (; count != 0; --count) {
        text += piece;
    }
    return text;
}

}  // namespace Testing
