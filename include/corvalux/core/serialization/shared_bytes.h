#pragma once

#include <cstdint>

#include <boost/shared_array.hpp>

namespace Serialization {

/// An array of bytes that its copies share. `Data` may be null when `Size` is 0.
struct SharedBytes {
    boost::shared_array<unsigned char> Data;
    std::uint64_t Size = 0;
};

}  // namespace Serialization
