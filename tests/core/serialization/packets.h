#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <corvalux/base/bytes.h>
#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/serialization/xml_packet_serializer.h>

namespace Testing {

inline std::string Packet(std::string_view fields) {
    return "\xEF\xBB\xBF<XML_SERIALIZER>" + std::string(fields) + "</XML_SERIALIZER>";
}

inline std::string Finish(Serialization::Serializer& out) {
    Common::Bytes packet{'o', 'l', 'd'};
    out.GetResult(packet);
    return std::string(Common::AsText(packet));
}

inline Serialization::XMLPacketDeserializer Open(std::string_view packet, std::uint64_t initialVersion = 0) {
    return {packet.data(), packet.size(), initialVersion};
}

/// The packet of one field named "v".
template <typename Value>
std::string Written(const Value& value) {
    Serialization::XMLPacketSerializer out;
    return Finish(out.Write("v", value));
}

/// What a field with this text makes of `value`.
template <typename Value>
Value ReadFrom(const std::string& text, Value value = {}) {
    Open(Packet("<v>" + text + "</v>")).Read("v", value);
    return value;
}

inline std::uint32_t ReadNumber(Serialization::Deserializer& in, const Serialization::FieldDescriptor& field) {
    std::uint32_t number = 0;
    in.Read(field, number);
    return number;
}

inline Serialization::FieldDescriptor WithTraits(const char* name, const Serialization::TraitList& traits) {
    Serialization::FieldDescriptor field(name);
    field.Traits = std::make_shared<Serialization::TraitList>(traits);
    return field;
}

}  // namespace Testing
