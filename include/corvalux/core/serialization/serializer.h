#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <corvalux/base/dynamic_caster.h>
#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/core/serialization/field_descriptor.h>
#include <corvalux/core/serialization/shared_bytes.h>

namespace Serialization {

/// What an object writes itself into, field by field. One thread uses it at a time.
///
///     out.Write("Id", id).Write("Name", name);
///     out.BeginTag({"Owner", kOwnerVersion}).Write("Flag", true).EndTag("Owner");
class Serializer : public Common::DynamicCasterImpl {
public:
    /// Each writes one field. The bytes of a `std::string` come back unchanged, up to the first NUL.
    virtual Serializer& Write(const FieldDescriptor& field, bool value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, std::uint8_t value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const Common::Guid& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const Common::Error& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::u16string& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::uint32_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const double& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::uint64_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::int32_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::int64_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::string& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::int16_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::uint16_t& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const std::vector<std::uint8_t>& value) = 0;
    virtual Serializer& Write(const FieldDescriptor& field, const SharedBytes& value) = 0;

    /// Without these two a string literal would be written as a `bool`.
    Serializer& Write(const FieldDescriptor& field, const char* value) { return Write(field, std::string(value)); }
    Serializer& Write(const FieldDescriptor& field, const char16_t* value) {
        return Write(field, std::u16string(value));
    }

    /// Each finishes the packet and hands it out. Call one of them, once, when every nested object has been ended.
    virtual void GetResult(std::vector<std::uint8_t>& packet) = 0;
    virtual SharedBytes GetResultArray() = 0;

    /// The name of the innermost nested object that is being written; empty outside all of them.
    virtual FieldDescriptor GetCurrentField() = 0;

    /// These bracket the fields of a nested object. When the version filter leaves the object out, only the brackets
    /// go: its fields are still written, each as its own descriptor says.
    virtual Serializer& BeginTag(const FieldDescriptor& field) = 0;
    virtual Serializer& EndTag(const FieldDescriptor& field) = 0;

    /// A number that the objects being written may pass to each other. It starts as 0 and is not written.
    virtual void SetUserData(std::uint64_t data) = 0;
    virtual std::uint64_t GetUserData() = 0;
};

}  // namespace Serialization
