// The input is an XML document, as text or in the binary form.

#include <algorithm>

#include "core/xml/documents.h"
#include "core/xml/syntax.h"
#include "fuzz/target.h"

namespace Fuzz {
namespace {

using Testing::Load;
using Testing::Loaded;
using Testing::Outline;
using Testing::Save;

enum class Texts { All, OfLeaves };

bool AreSame(const xml_tag& a, const xml_tag& b, Texts texts) {
    const bool textsCount = texts == Texts::All || (a.Children.empty() && a.Parent != nullptr);
    return a.Name == b.Name && a.Attributes == b.Attributes && (!textsCount || a.Text == b.Text) &&
           std::equal(a.Children.begin(), a.Children.end(), b.Children.begin(), b.Children.end(),
                      [texts](const xml_tag* x, const xml_tag* y) { return AreSame(*x, *y, texts); });
}

/// Even the part of a tree that a failed read leaves must be sound.
void CheckShape(const xml_tag& tag, std::size_t depth) {
    FUZZ_CHECK(depth <= kXmlMaxDepth && tag.Text.size() == tag.Children.size() + 1);
    for (const xml_tag* child : tag.Children) {
        FUZZ_CHECK(child->Parent == &tag);
        CheckShape(*child, depth + 1);
    }
}

Loaded Read(std::string_view input) {
    const MemoryBudget budget(input);
    return Load(input);
}

void CheckThatPiecesMakeNoDifference(std::string_view input, const Loaded& whole) {
    const Loaded pieces = Load(input, input.size() % 13 + 1);
    FUZZ_CHECK(pieces.ok == whole.ok && pieces.line == whole.line && pieces.column == whole.column);
    FUZZ_CHECK(!whole.ok || AreSame(*pieces.root, *whole.root, Texts::All));
}

void CheckTextRoundTrip(const xml_tag& root, std::uint32_t flags) {
    const Loaded again = Load(Save(root, flags));
    FUZZ_CHECK(again.ok && AreSame(root, *again.root, Texts::OfLeaves));
}

void CheckBinaryRoundTrip(const xml_tag& root) {
    // The writer refuses an element with too many attributes, and the reader a document that is nearly all names.
    const std::string written = Save(root, kXmlBinary);
    const Loaded again = Load(written);
    FUZZ_CHECK(!again.ok || (Outline(*again.root) == Outline(root) && Save(*again.root, kXmlBinary) == written));
}

}  // namespace

void Run(std::string_view input) {
    IgnoreAssertions();
    const Loaded loaded = Read(input);
    if (loaded.root) {
        CheckShape(*loaded.root, 1);
    }
    if (!input.starts_with(Xml::kBinaryMagic)) {
        CheckThatPiecesMakeNoDifference(input, loaded);
        if (loaded.ok) {
            CheckTextRoundTrip(*loaded.root, input.size() & (kXmlIndent | kXmlByteOrderMark | kXmlNoDeclaration));
        }
    } else if (loaded.ok && loaded.root) {
        CheckBinaryRoundTrip(*loaded.root);
        // Its names need not be XML names, so there is no reading this one back.
        Save(*loaded.root, 0);
    }
}

}  // namespace Fuzz
