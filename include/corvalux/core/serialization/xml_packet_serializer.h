#pragma once

#include <cstddef>
#include <string_view>

#include <corvalux/core/serialization/serializer.h>

namespace Serialization {

/// Writes one XML packet: a UTF-8 document in which every field is an element named after it.
///
///     <XML_SERIALIZER><Id>7</Id><Owner version="2"><Flag>1</Flag></Owner></XML_SERIALIZER>
///
/// It checks neither the names nor that every `BeginTag` has its `EndTag`.
class XMLPacketSerializer final : public Serializer {
public:
    /// The format that remote calls ask for.
    static constexpr std::uint32_t kDefaultFormat = 2;

    /// Every format gives the same packet. A `versionFilter` other than 0 leaves out the fields that are meant for
    /// another one (`FieldDescriptor::FilterVersion`).
    explicit XMLPacketSerializer(std::uint32_t format = kDefaultFormat, std::uint32_t versionFilter = 0);

    using Serializer::Write;
    Serializer& Write(const FieldDescriptor& field, bool value) override;
    Serializer& Write(const FieldDescriptor& field, std::uint8_t value) override;
    Serializer& Write(const FieldDescriptor& field, const Common::Guid& value) override;
    Serializer& Write(const FieldDescriptor& field, const Common::Error& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::u16string& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::uint32_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const double& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::uint64_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::int32_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::int64_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::string& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::int16_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::uint16_t& value) override;
    Serializer& Write(const FieldDescriptor& field, const std::vector<std::uint8_t>& value) override;
    Serializer& Write(const FieldDescriptor& field, const SharedBytes& value) override;

    void GetResult(std::vector<std::uint8_t>& packet) override;
    SharedBytes GetResultArray() override;
    FieldDescriptor GetCurrentField() override;
    Serializer& BeginTag(const FieldDescriptor& field) override;
    Serializer& EndTag(const FieldDescriptor& field) override;
    void SetUserData(std::uint64_t data) override;
    std::uint64_t GetUserData() override;

private:
    struct OpenObject {
        std::string name;
        bool filteredOut;
    };

    template <typename Value>
    Serializer& WriteField(const FieldDescriptor& field, const Value& value);
    bool IsFilteredOut(const FieldDescriptor& field) const;
    void AppendStartTag(const FieldDescriptor& field);
    void AppendEndTag(const FieldDescriptor& field);
    std::string TakePacket();

    const std::uint32_t versionFilter_;
    std::string output_;
    std::vector<OpenObject> openObjects_;
    std::uint64_t userData_ = 0;
};

}  // namespace Serialization
