/*
 * Reads a binary document from a file and reports it to a sink as a stream of events.
 * xml_load_binary picks the reader by the version byte; both readers share Run and the steps that
 * pass on names, attributes and texts, and differ in how they find the end of a list. Elements
 * nest by recursion through ReadTag, and the first false ends the whole run.
 */
#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/tag.h>

#include "core/xml/binary_format.h"
#include "core/xml/binary_input.h"

namespace {

/// What the readers of the two versions share. Each of their steps returns false at the first fault.
class xml_reader_core {
public:
    xml_reader_core(Xml::BinaryInput& input, xml_reader_interface& sink) : input_(input), sink_(sink) {}
    virtual ~xml_reader_core() = default;

    bool Run() {
        sink_.StartDocument();
        std::uint32_t id = 0;
        const bool read = input_.ReadInteger(id) && ReadTag(id, 1);
        // Called after a failure too, so that the sink can let go of what it holds, though some
        // elements may then lack their EndTag. Only the result tells a broken document from a
        // whole one.
        sink_.EndDocument();
        return read;
    }

protected:
    /// Reads the rest of an element whose name id has just been read.
    virtual bool ReadTag(std::uint32_t id, std::size_t depth) = 0;

    bool StartTag(std::uint32_t id, std::size_t depth) {
        // The depth is tested before the name is read. This also bounds the recursion, as an
        // element passes through here before its children are read.
        const std::string* const name = depth <= kXmlMaxDepth ? input_.ResolveName(id) : nullptr;
        if (name != nullptr) {
            sink_.StartTag(*name);
        }
        return name != nullptr;
    }

    bool ReadAttributeValue(const std::string& name, std::uint32_t size) {
        std::u16string value;
        if (!input_.ReadText(size, value)) {
            return false;
        }
        sink_.Attribute(name, value);
        return true;
    }

    bool ReadText(std::uint32_t size) {
        std::u16string text;
        if (!input_.ReadText(size, text)) {
            return false;
        }
        sink_.Text(text);
        return true;
    }

    Xml::BinaryInput& input_;
    xml_reader_interface& sink_;
};

/// Version 1, in which every list starts with its count.
class xml_reader_binary_old final : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;

private:
    bool ReadTag(std::uint32_t id, std::size_t depth) override {
        std::uint32_t textCount = 0;
        if (!StartTag(id, depth) || !ReadAttributes() || !input_.ReadInteger(textCount)) {
            return false;
        }
        // Texts and children alternate, beginning and ending with a text, so a count of 3 stands
        // for text, child, text, child, text. A count of 0 is therefore a fault.
        if (textCount == 0 || !ReadSizeAndText()) {
            return false;
        }
        while (--textCount != 0) {
            if (!input_.ReadInteger(id) || !ReadTag(id, depth + 1) || !ReadSizeAndText()) {
                return false;
            }
        }
        sink_.EndTag();
        return true;
    }

    bool ReadAttributes() {
        std::uint8_t count = 0;
        bool read = input_.ReadByte(count);
        for (; read && count != 0; --count) {
            read = ReadAttribute();
        }
        return read;
    }

    bool ReadAttribute() {
        std::uint32_t id = 0;
        std::uint32_t size = 0;
        const std::string* const name = input_.ReadInteger(id) ? input_.ResolveName(id) : nullptr;
        return name != nullptr && input_.ReadInteger(size) && ReadAttributeValue(*name, size);
    }

    bool ReadSizeAndText() {
        std::uint32_t size = 0;
        return input_.ReadInteger(size) && ReadText(size);
    }
};

/// Version 2, in which the name id 0 ends a list.
class xml_reader_binary_new final : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;

private:
    static constexpr std::uint32_t kEndOfList = 0;
    static constexpr std::uint32_t kRawValue = 1;

    bool ReadTag(std::uint32_t id, std::size_t depth) override {
        // The mark behind the last child arrives here as if it were a child. Nothing is started
        // for it, and the caller's loop ends on its own copy of the id.
        if (id == kEndOfList) {
            return true;
        }
        if (!StartTag(id, depth) || !ReadAttributes()) {
            return false;
        }
        do {
            // Each round takes one value and the id after it: value, id 5, child, value, id 0 is
            // an element with one child.
            if (!ReadValue() || !input_.ReadInteger(id) || !ReadTag(id, depth + 1)) {
                return false;
            }
        } while (id != kEndOfList);
        sink_.EndTag();
        return true;
    }

    bool ReadAttributes() {
        std::uint32_t id = 0;
        while (input_.ReadInteger(id)) {
            if (id == kEndOfList) {
                return true;
            }
            if (!ReadAttribute(id)) {
                break;
            }
        }
        return false;
    }

    bool ReadAttribute(std::uint32_t id) {
        const std::string* const name = input_.ResolveName(id);
        std::uint32_t textLength = 0;
        if (name == nullptr || !input_.ReadInteger(textLength)) {
            return false;
        }
        // The low bit would mark raw bytes, which an attribute cannot hold.
        if ((textLength & kRawValue) != 0) {
            return false;
        }
        return ReadAttributeValue(*name, textLength / 2);
    }

    bool ReadValue() {
        std::uint32_t sizeAndKind = 0;
        if (!input_.ReadInteger(sizeAndKind)) {
            return false;
        }
        // The low bit tells the kind and the rest is the size: 13 is raw data of size 6, and 12 a
        // text of size 6.
        const bool isRaw = (sizeAndKind & kRawValue) != 0;
        return isRaw ? ReadData(sizeAndKind / 2) : ReadText(sizeAndKind / 2);
    }

    bool ReadData(std::uint32_t size) {
        std::string bytes;
        if (!input_.ReadBytes(size, bytes)) {
            return false;
        }
        sink_.Data(bytes);
        return true;
    }
};

}  // namespace

bool xml_load_binary(xml_reader_interface* sink, i_file* input) {
    // Holds the resolved names, whose addresses binary_reader uses as keys, so one object must
    // serve the whole run.
    Xml::BinaryInput stream(*input);
    std::uint8_t version = 0;
    std::uint8_t ignored = 0;
    // The second byte does not affect the result but has to be consumed, as the root's name id
    // follows it. A file that ends here, or an unknown version, fails before the sink is told
    // anything.
    if (!stream.ReadByte(version) || !stream.ReadByte(ignored)) {
        return false;
    }
    switch (version) {
    case Xml::kCountedVersion:
        return xml_reader_binary_old(stream, *sink).Run();
    case Xml::kDelimitedVersion:
        return xml_reader_binary_new(stream, *sink).Run();
    default:
        return false;
    }
}
