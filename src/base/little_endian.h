#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <corvalux/base/bytes.h>

namespace Common {

// Every format of ours is little-endian, and so is every machine that we run on: a value's bytes are its wire form.
static_assert(std::endian::native == std::endian::little);

/// Reads a number or a GUID from bytes of any alignment.
template <typename T>
T Load(const void* from) {
    static_assert(std::has_unique_object_representations_v<T>);
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <typename T>
void Store(void* to, const T& value) {
    static_assert(std::has_unique_object_representations_v<T>);
    std::memcpy(to, &value, sizeof value);
}

template <typename T>
void Append(Bytes& to, const T& value) {
    const std::size_t end = to.size();
    to.resize(end + sizeof value);
    Store(to.data() + end, value);
}

}  // namespace Common
