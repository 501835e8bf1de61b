#include <algorithm>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/tag.h>

#include "core/serialization/buf_ifile.h"
#include "core/serialization/packet_names.h"
#include "core/serialization/value_text.h"

namespace Serialization {
namespace {

using Corvalux::Errors::InconsistentMetadata;
using Corvalux::Errors::MetaInfoNotFound;

constexpr std::uint32_t kNoDataCode = 0x009C0004;
constexpr char kNoDataText[] = "SERIALIZER_ERROR_NO_DATA";

// Up to this many children, searching them costs less than indexing them.
constexpr std::size_t kMaxSearchedChildren = 32;

/// Null for a packet that does not parse or holds no element. A peer chose those bytes, so that is no fault of ours.
std::unique_ptr<xml_tag> ParsePacket(const void* packet, std::size_t size) {
    buf_ifile<char> file(static_cast<const char*>(packet), size);
    return xml_load_document(&file);
}

Common::Error Unparsed(const char* function) {
    return InconsistentMetadata(Common::Here(function));
}

/// 0 when the element names none.
std::uint64_t VersionOf(const xml_tag& tag) {
    const auto found = tag.Attributes.find(kVersionAttribute);
    return found == tag.Attributes.end() ? 0 : ParseUnsignedDecimal(found->second);
}

/// The traits of an object are written as its last child, but are not one of its fields.
std::size_t CountFields(const xml_tag& tag, const FieldDescriptor& field) {
    const bool endsWithTraits =
        field.HasTraits() && !tag.Children.empty() && tag.Children.back()->Name == kTraitsElement;
    return tag.Children.size() - (endsWithTraits ? 1 : 0);
}

}  // namespace

XMLPacketDeserializer::XMLPacketDeserializer(const void* packet, std::size_t size, std::uint64_t initialVersion)
    : document_(ParsePacket(packet, size)) {
    if (document_) {
        cursors_.push_back({document_.get(), 0, document_->Children.size()});
        versions_.push_back(initialVersion);
    }
}

XMLPacketDeserializer::~XMLPacketDeserializer() = default;

template <typename Value>
Deserializer& XMLPacketDeserializer::ReadField(const FieldDescriptor& field, Value& value) {
    if (!document_) {
        throw Unparsed("Read");
    }
    if (!cursors_.empty()) {
        const xml_tag& element = field.Name.empty() ? *cursors_.back().tag : Child(field);
        if (ParseValue(element.Text.front(), value)) {
            return *this;
        }
    }
    throw Common::Error(kNoDataCode, kNoDataText, Common::Here("Read"));
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, bool& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::uint8_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, Common::Guid& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, Common::Error& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::u16string& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::uint32_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, double& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::uint64_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::int32_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::int64_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::string& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::int16_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::uint16_t& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, std::vector<std::uint8_t>& value) {
    return ReadField(field, value);
}

Deserializer& XMLPacketDeserializer::Read(const FieldDescriptor& field, SharedBytes& value) {
    return ReadField(field, value);
}

FieldDescriptor XMLPacketDeserializer::PeekNextField() {
    if (cursors_.empty() || cursors_.back().next == cursors_.back().end) {
        return {};
    }
    const Cursor& cursor = cursors_.back();
    return std::string(cursor.tag->Children[cursor.next]->Name);
}

Deserializer& XMLPacketDeserializer::EnterChild(const FieldDescriptor& field) {
    if (field.Name.empty()) {
        return *this;
    }
    if (!document_) {
        throw Unparsed("EnterChild");
    }
    const xml_tag& child = Child(field);
    const std::uint64_t version = VersionOf(child);
    versions_.push_back(version != 0 ? version : versions_.back());
    cursors_.push_back({&child, 0, CountFields(child, field)});
    return *this;
}

Deserializer& XMLPacketDeserializer::FinishReadMetaInfo(const FieldDescriptor& field) {
    if (field.Name.empty()) {
        return *this;
    }
    if (!document_) {
        throw Unparsed("FinishReadMetaInfo");
    }
    if (cursors_.empty()) {
        SAFE_ASSERT(!"XMLPacketDeserializer: No tags.");
        throw MetaInfoNotFound(Common::Here());
    }
    if (field.Name != cursors_.back().tag->Name) {
        SAFE_ASSERT(!"XMLPacketDeserializer: Inconsistent meta.");
        throw InconsistentMetadata(Common::Here());
    }
    cursors_.pop_back();
    if (cursors_.empty()) {
        Common::SafeAssert("CurrentTag");
        throw InconsistentMetadata(Common::Here());
    }
    versions_.pop_back();
    return *this;
}

std::uint64_t XMLPacketDeserializer::GetSubjectVersion() {
    if (versions_.empty()) {
        throw Unparsed("GetSubjectVersion");
    }
    return versions_.back();
}

const xml_tag& XMLPacketDeserializer::Child(const FieldDescriptor& field) {
    if (cursors_.empty()) {
        SAFE_ASSERT(!"XMLPacketDeserializer: No meta.");
        throw MetaInfoNotFound(Common::Here());
    }
    Cursor& cursor = cursors_.back();
    if (cursor.next != cursor.end) {
        const xml_tag* child = cursor.tag->Children[cursor.next++];
        if (child->Name != field.Name) {
            child = field.StrictOrder ? nullptr : FindFirstChild(*cursor.tag, field.Name);
        }
        if (child != nullptr) {
            return *child;
        }
    }
    throw InconsistentMetadata(Common::Here());
}

const xml_tag* XMLPacketDeserializer::FindFirstChild(const xml_tag& parent, std::string_view name) {
    const xml_children& children = parent.Children;
    if (children.size() <= kMaxSearchedChildren) {
        const auto found = std::find_if(children.begin(), children.end(),
                                        [name](const xml_tag* child) { return child->Name == name; });
        return found == children.end() ? nullptr : *found;
    }
    // A peer could otherwise make every item of a long list cost a search of the whole list.
    ChildrenByName& index = indexes_[&parent];
    if (index.empty()) {
        for (const xml_tag* child : children) {
            index.try_emplace(child->Name, child);
        }
    }
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

}  // namespace Serialization
