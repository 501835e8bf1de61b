#pragma once

#include <memory>

namespace Common {

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

/// Owns a C library's handle: `using UniqueBio = CHandle<BIO, BIO_free>;`.
template <typename T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace Common
