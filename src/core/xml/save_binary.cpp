#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/tag.h>

#include "core/xml/binary_format.h"
#include "core/xml/output_buffer.h"
#include "core/xml/syntax.h"

namespace {

bool FitsBinaryForm(const xml_tag* tag) {
    SAFE_ASSERT(tag->Text.size() == (tag->Children.size() + 1));
    return tag->Text.size() == tag->Children.size() + 1 &&
           tag->Attributes.size() <= std::numeric_limits<std::uint8_t>::max() &&
           std::all_of(tag->Children.begin(), tag->Children.end(), FitsBinaryForm);
}

class BinaryWriter {
public:
    explicit BinaryWriter(o_file& file) : output_(file) {}

    void WriteDocument(const xml_tag& root) {
        output_.Append(Xml::kBinaryMagic);
        WriteByte(Xml::kCountedVersion);
        WriteByte(Xml::kIgnoredHeaderByte);
        WriteTag(root);
        output_.Drain();
    }

private:
    void WriteTag(const xml_tag& tag) {
        WriteName(tag.Name);
        WriteByte(tag.Attributes.size());
        for (const auto& [name, value] : tag.Attributes) {
            WriteName(name);
            WriteText(value);
        }
        WriteInteger(tag.Text.size());
        WriteText(tag.Text.front());
        for (std::size_t i = 0; i < tag.Children.size(); ++i) {
            WriteTag(*tag.Children[i]);
            WriteText(tag.Text[i + 1]);
        }
    }

    void WriteName(std::string_view name) {
        const auto [entry, isNew] = ids_.try_emplace(name, ids_.size());
        WriteInteger(entry->second);
        if (isNew) {
            WriteBytes(name);
        }
    }

    void WriteText(std::u16string_view text) { WriteBytes(Common::Utf16ToUtf8(text)); }

    void WriteBytes(std::string_view bytes) {
        WriteInteger(bytes.size());
        output_.Append(bytes);
    }

    void WriteInteger(std::size_t value) {
        for (; value > Xml::kIntegerGroupMask; value >>= Xml::kIntegerGroupBits) {
            WriteByte(value | Xml::kIntegerContinues);
        }
        WriteByte(value);
    }

    void WriteByte(std::size_t value) { output_.Append(static_cast<char>(value)); }

    Xml::OutputBuffer output_;
    std::map<std::string_view, std::size_t> ids_;
};

}  // namespace

bool xml_save_binary(const xml_tag* root, o_file* output) {
    if (output->HasError()) {
        return false;
    }
    if (root != nullptr && FitsBinaryForm(root)) {
        BinaryWriter(*output).WriteDocument(*root);
    } else {
        output->SetError(Corvalux::Errors::FileWriteFailed(Common::Here()));
    }
    return !output->HasError();
}
