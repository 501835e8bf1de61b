#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Serialization {

/// A note that travels with a field. The three texts are borrowed and never null; `Name` and `Type` are written
/// without escaping.
struct Trait {
    const char* Name;
    const char* Type;
    const char* Value;
};

using TraitList = std::vector<Trait>;

/// Names a field or a nested object. A plain name converts to a descriptor, which is all that most fields need.
struct FieldDescriptor {
    FieldDescriptor() = default;
    FieldDescriptor(const char* name, std::uint64_t version = 0) : Name(name), Version(version) {}
    FieldDescriptor(std::string name, std::uint64_t version = 0) : Name(std::move(name)), Version(version) {}

    bool HasTraits() const { return Traits || ExtraTraits; }

    /// The element's name, written as it is: it must be an ASCII XML name. A field without a name has no element of
    /// its own; its value is the text of the enclosing one.
    std::string Name;
    /// The version that the field is written with; 0 inherits the enclosing object's.
    std::uint64_t Version = 0;
    /// Written after the field's content, in this order. Copies of the descriptor share the lists.
    std::shared_ptr<const TraitList> Traits;
    std::shared_ptr<const TraitList> ExtraTraits;
    /// On reading, the field must be the next one; it is not looked for elsewhere.
    bool StrictOrder = false;
    /// When not 0, a serializer with another version filter leaves the field out.
    std::uint32_t FilterVersion = 0;
    /// Written in place of a non-zero `Version` by a serializer whose filter is `FilterVersion`.
    std::uint64_t FilteredVersion = 0;
};

/// The customary fields of an object that is written together with its class.
inline const FieldDescriptor kClassIdField{"ClassID"};
inline const FieldDescriptor kObjectField{"Object"};

}  // namespace Serialization
