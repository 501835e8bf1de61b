#pragma once

#include <corvalux/core/registry/value.h>

#include "core/registry/item.h"

namespace Common::Registry {

/// A value that has been created and never set. It reads as an empty string.
StoredValue UnsetValue();

/// The type word, and the text form between double quotes.
StoredValue Serialize(const RegValue::Data& data);

/// Takes what stands between the first and the last double quote, or the whole text if it has fewer than two.
/// A failure leaves `data` unchanged.
Error Deserialize(const StoredValue& stored, RegValue::Data& data);

}  // namespace Common::Registry
