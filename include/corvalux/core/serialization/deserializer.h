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

/// What an object reads itself from, field by field. Failures are thrown as `Common::Error`. One thread uses it at a
/// time.
///
///     in.Read("Id", id).Read("Name", name);
///     in.EnterChild("Owner").Read("Flag", flag).FinishReadMetaInfo("Owner");
class Deserializer : public Common::DynamicCasterImpl {
public:
    /// Each reads one field of the current object. Fields may be read in any order, but an object gives no more
    /// reads than it has fields, and a read that fails counts too.
    ///
    /// Numbers convert leniently, as with `strtoull`, and are cut to the width of `value`. A text that is no GUID or
    /// no floating-point number leaves `value` as it was. Damaged bytes or a damaged error record throw.
    virtual Deserializer& Read(const FieldDescriptor& field, bool& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::uint8_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, Common::Guid& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, Common::Error& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::u16string& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::uint32_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, double& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::uint64_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::int32_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::int64_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::string& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::int16_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::uint16_t& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, std::vector<std::uint8_t>& value) = 0;
    virtual Deserializer& Read(const FieldDescriptor& field, SharedBytes& value) = 0;

    /// The name of the field that comes next; empty when none is left.
    virtual FieldDescriptor PeekNextField() = 0;

    /// These bracket the fields of a nested object. `FinishReadMetaInfo` skips those that were not read.
    virtual Deserializer& EnterChild(const FieldDescriptor& field) = 0;
    virtual Deserializer& FinishReadMetaInfo(const FieldDescriptor& field) = 0;

    /// The version that the current object was written with, or else that of the nearest object around it.
    virtual std::uint64_t GetSubjectVersion() = 0;
};

}  // namespace Serialization
