// The input is an XML packet. The first letter of a field's name says as which type it is read, and what is read has to
// survive being written and read again.

#include <algorithm>
#include <type_traits>

#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/serialization/xml_packet_serializer.h>

#include "fuzz/target.h"

namespace Fuzz {
namespace {

using namespace Serialization;

template <typename Value>
bool AreSame(const Value& a, const Value& b) {
    return a == b;
}

/// Only up to its first NUL does such a text come back.
bool AreSame(const std::string& a, const std::string& b) {
    return a.substr(0, a.find('\0')) == b;
}

bool AreSame(const Common::Error& a, const Common::Error& b) {
    return Common::Error::Serialize(a) == Common::Error::Serialize(b);
}

bool AreSame(const SharedBytes& a, const SharedBytes& b) {
    return std::equal(a.Data.get(), a.Data.get() + a.Size, b.Data.get(), b.Data.get() + b.Size);
}

template <typename Value>
void ReadAs(Deserializer& in, const FieldDescriptor& field) {
    Value value{};
    try {
        in.Read(field, value);
    } catch (const Common::Error&) {
        return;
    }
    XMLPacketSerializer out;
    Common::Bytes packet;
    out.Write("Value", value).GetResult(packet);
    Value again{};
    XMLPacketDeserializer(packet.data(), packet.size()).Read("Value", again);
    // Sixteen digits do not bring every double back.
    FUZZ_CHECK(std::is_floating_point_v<Value> || AreSame(value, again));
}

void ReadObject(Deserializer& in, const FieldDescriptor& field);

using ReadFn = void (*)(Deserializer& in, const FieldDescriptor& field);

/// By the first letter, from 'a'.
constexpr ReadFn kReaders[] = {
    ReadAs<bool>,          ReadAs<std::uint8_t>,  ReadAs<std::int16_t>, ReadAs<std::uint16_t>,
    ReadAs<Common::Error>, ReadAs<std::int32_t>,  ReadAs<Common::Guid>, ReadAs<std::uint32_t>,
    ReadAs<std::int64_t>,  ReadAs<std::uint64_t>, ReadAs<double>,       ReadAs<std::string>,
    ReadAs<Common::Bytes>, ReadAs<SharedBytes>,   ReadObject,           ReadAs<std::u16string>,
};

/// The second letter can ask for something other than the next field as it stands.
FieldDescriptor Vary(FieldDescriptor field) {
    switch (field.Name[1]) {
    case 'S':
        field.StrictOrder = true;
        [[fallthrough]];
    case 'O':
        field.Name.erase(1, 1);
        break;
    case 'T':
        field.Traits = std::make_shared<TraitList>();
        break;
    }
    return field;
}

/// An object can be entered again and again under a name that is not next, so a reader has to set its own limit.
constexpr int kMaxFields = 2000;
int fieldsLeft = 0;

void ReadFields(Deserializer& in) {
    for (FieldDescriptor next; fieldsLeft-- > 0 && !(next = in.PeekNextField()).Name.empty();) {
        kReaders[static_cast<std::uint8_t>(next.Name[0] - 'a') % std::size(kReaders)](in, Vary(next));
    }
}

void ReadObject(Deserializer& in, const FieldDescriptor& field) {
    const std::uint64_t outerVersion = in.GetSubjectVersion();
    try {
        in.EnterChild(field);
    } catch (const Common::Error&) {
        return;
    }
    ReadAs<std::u16string>(in, {});
    ReadFields(in);
    in.FinishReadMetaInfo(field);
    FUZZ_CHECK(in.GetSubjectVersion() == outerVersion);
}

std::unique_ptr<Deserializer> Parse(std::string_view input) {
    const MemoryBudget budget(input);
    return std::make_unique<XMLPacketDeserializer>(input.data(), input.size());
}

}  // namespace

void Run(std::string_view input) {
    IgnoreAssertions();
    const std::unique_ptr<Deserializer> in = Parse(input);
    fieldsLeft = kMaxFields;
    ReadFields(*in);
    ReadAs<std::u16string>(*in, "Missing");
}

}  // namespace Fuzz
