#include <algorithm>
#include <utility>

#include <corvalux/core/serialization/xml_packet_serializer.h>

#include "core/serialization/packet_names.h"
#include "core/serialization/value_text.h"
#include "core/xml/syntax.h"

namespace Serialization {
namespace {

// Enough for most calls, so that the packet seldom has to move.
constexpr std::size_t kInitialCapacity = 512;

template <typename... Pieces>
void Append(std::string& output, const Pieces&... pieces) {
    ((output += pieces), ...);
}

void AppendTraits(std::string& output, const TraitList* traits) {
    if (traits == nullptr) {
        return;
    }
    for (const Trait& trait : *traits) {
        Append(output, '<', kTraitElement, "  ", kTraitNameAttribute, "=\"", trait.Name, "\" ");
        Append(output, kTraitTypeAttribute, "=\"", trait.Type, "\">");
        AppendValue(output, trait.Value);
        Append(output, "</", kTraitElement, '>');
    }
}

}  // namespace

XMLPacketSerializer::XMLPacketSerializer(std::uint32_t /*format*/, std::uint32_t versionFilter)
    : versionFilter_(versionFilter) {
    output_.reserve(kInitialCapacity);
    Append(output_, Xml::kByteOrderMark, '<', kRootElement, '>');
}

template <typename Value>
Serializer& XMLPacketSerializer::WriteField(const FieldDescriptor& field, const Value& value) {
    if (IsFilteredOut(field)) {
        return *this;
    }
    if (field.Name.empty()) {
        AppendValue(output_, value);
    } else {
        AppendStartTag(field);
        AppendValue(output_, value);
        AppendEndTag(field);
    }
    return *this;
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, bool value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, std::uint8_t value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const Common::Guid& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const Common::Error& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::u16string& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::uint32_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const double& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::uint64_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::int32_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::int64_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::string& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::int16_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::uint16_t& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const std::vector<std::uint8_t>& value) {
    return WriteField(field, value);
}

Serializer& XMLPacketSerializer::Write(const FieldDescriptor& field, const SharedBytes& value) {
    return WriteField(field, value);
}

void XMLPacketSerializer::GetResult(std::vector<std::uint8_t>& packet) {
    const std::string text = TakePacket();
    const Common::ByteView bytes = Common::AsBytes(text);
    packet.assign(bytes.begin(), bytes.end());
}

SharedBytes XMLPacketSerializer::GetResultArray() {
    return CopyToSharedBytes(Common::AsBytes(TakePacket()));
}

FieldDescriptor XMLPacketSerializer::GetCurrentField() {
    const auto innermost = std::find_if(openObjects_.rbegin(), openObjects_.rend(),
                                        [](const OpenObject& object) { return !object.filteredOut; });
    return innermost == openObjects_.rend() ? FieldDescriptor() : FieldDescriptor(innermost->name);
}

Serializer& XMLPacketSerializer::BeginTag(const FieldDescriptor& field) {
    if (field.Name.empty()) {
        return *this;
    }
    openObjects_.push_back({field.Name, IsFilteredOut(field)});
    if (!openObjects_.back().filteredOut) {
        AppendStartTag(field);
    }
    return *this;
}

Serializer& XMLPacketSerializer::EndTag(const FieldDescriptor& field) {
    if (field.Name.empty()) {
        return *this;
    }
    if (openObjects_.empty() || !openObjects_.back().filteredOut) {
        AppendEndTag(field);
    }
    if (!openObjects_.empty()) {
        openObjects_.pop_back();
    }
    return *this;
}

void XMLPacketSerializer::SetUserData(std::uint64_t data) {
    userData_ = data;
}

std::uint64_t XMLPacketSerializer::GetUserData() {
    return userData_;
}

bool XMLPacketSerializer::IsFilteredOut(const FieldDescriptor& field) const {
    return versionFilter_ != 0 && field.FilterVersion != 0 && field.FilterVersion != versionFilter_;
}

void XMLPacketSerializer::AppendStartTag(const FieldDescriptor& field) {
    Append(output_, '<', field.Name);
    if (field.Version != 0) {
        const bool matchesFilter = versionFilter_ != 0 && field.FilterVersion == versionFilter_;
        Append(output_, ' ', kVersionAttribute, "=\"");
        AppendValue(output_, matchesFilter ? field.FilteredVersion : field.Version);
        output_ += '"';
    }
    output_ += '>';
}

void XMLPacketSerializer::AppendEndTag(const FieldDescriptor& field) {
    if (field.HasTraits()) {
        Append(output_, '<', kTraitsElement, '>');
        AppendTraits(output_, field.Traits.get());
        AppendTraits(output_, field.ExtraTraits.get());
        Append(output_, "</", kTraitsElement, '>');
    }
    Append(output_, '<', '/', field.Name, '>');
}

std::string XMLPacketSerializer::TakePacket() {
    Append(output_, "</", kRootElement, '>');
    return std::exchange(output_, {});
}

}  // namespace Serialization
