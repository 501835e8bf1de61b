#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string_view>

#include <corvalux/core/serialization/deserializer.h>

struct xml_tag;

namespace Serialization {

/// Reads one packet that an `XMLPacketSerializer` wrote. The packet need not be trusted.
///
/// It throws 0x9C0002 when the packet's structure is not the one asked for, 0x9C0003 when there is no current object
/// to enter or leave, and 0x9C0004 when a field has no readable data.
class XMLPacketDeserializer final : public Deserializer {
public:
    /// Parses the packet, whose bytes are not needed afterwards. `initialVersion` is the version of the outermost
    /// object. A packet that does not parse, or holds no element, is no fault of the program: every read, entry, exit
    /// and `GetSubjectVersion` then throws 0x9C0002, and `PeekNextField` names nothing.
    XMLPacketDeserializer(const void* packet, std::size_t size, std::uint64_t initialVersion = 0);
    ~XMLPacketDeserializer() override;

    Deserializer& Read(const FieldDescriptor& field, bool& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::uint8_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, Common::Guid& value) override;
    Deserializer& Read(const FieldDescriptor& field, Common::Error& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::u16string& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::uint32_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, double& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::uint64_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::int32_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::int64_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::string& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::int16_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::uint16_t& value) override;
    Deserializer& Read(const FieldDescriptor& field, std::vector<std::uint8_t>& value) override;
    Deserializer& Read(const FieldDescriptor& field, SharedBytes& value) override;

    FieldDescriptor PeekNextField() override;
    Deserializer& EnterChild(const FieldDescriptor& field) override;
    Deserializer& FinishReadMetaInfo(const FieldDescriptor& field) override;
    std::uint64_t GetSubjectVersion() override;

private:
    /// An element that has been entered, and how far its children have been taken.
    struct Cursor {
        const xml_tag* tag;
        std::size_t next;
        std::size_t end;
    };
    using ChildrenByName = std::map<std::string_view, const xml_tag*>;

    template <typename Value>
    Deserializer& ReadField(const FieldDescriptor& field, Value& value);
    const xml_tag& Child(const FieldDescriptor& field);
    const xml_tag* FindFirstChild(const xml_tag& parent, std::string_view name);

    std::unique_ptr<xml_tag> document_;
    std::vector<Cursor> cursors_;
    std::vector<std::uint64_t> versions_;
    std::map<const xml_tag*, ChildrenByName> indexes_;
};

}  // namespace Serialization
