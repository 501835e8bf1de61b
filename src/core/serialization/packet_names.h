#pragma once

// The names that a packet uses for itself, beside those of the fields.

namespace Serialization {

inline constexpr char kRootElement[] = "XML_SERIALIZER";
inline constexpr char kVersionAttribute[] = "version";
inline constexpr char kTraitsElement[] = "traits";
inline constexpr char kTraitElement[] = "trait";
inline constexpr char kTraitNameAttribute[] = "name";
inline constexpr char kTraitTypeAttribute[] = "type";

}  // namespace Serialization
