#include <cstdio>
#include <cstring>
#include <new>

#include <corvalux/base/error.h>
#include <corvalux/base/text.h>

#include "base/or_empty.h"

namespace Common {
namespace {

Error WithNarrowText(std::uint32_t code, const char* text, std::initializer_list<ErrorField> fields,
                     const ErrorLocation& location) noexcept {
    try {
        return {code, Widen(OrEmpty(text)), fields, location};
    } catch (const std::bad_alloc&) {
        return {code != 0 ? kOutOfMemoryCode : 0, location};
    }
}

}  // namespace

Error::Error(std::uint32_t code, const ErrorLocation& location) noexcept : Error(code, {}, {}, location) {}

Error::Error(std::uint32_t code, const char* text, const ErrorLocation& location) noexcept
    : Error(WithNarrowText(code, text, {}, location)) {}

Error::Error(std::uint32_t code, const char16_t* text, const ErrorLocation& location) noexcept
    : Error(code, OrEmpty(text), {}, location) {}

Error::Error(std::uint32_t code, std::u16string_view text, std::initializer_list<ErrorField> fields,
             const ErrorLocation& location) noexcept {
    if (code != 0) {
        ErrorInfo* const node = ErrorInfo::Make(code, text, fields, location, ErrorInfo::Origin::Local);
        head_ = node != nullptr ? node : ErrorInfo::OutOfMemory();
    }
}

// A loop, because a peer decides how long its chains are.
void Error::ReleaseNode(ErrorInfo* node) noexcept {
    while (node != nullptr && node->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::exchange(node, node->inner_)->Destroy();
    }
}

std::u16string Error::Text() const {
    return head_ != nullptr ? std::u16string(head_->GetText()) : std::u16string();
}

Error Error::Cause() const noexcept {
    Error cause;
    cause.head_ = head_ != nullptr ? Retain(head_->inner_) : nullptr;
    return cause;
}

bool Error::Contains(std::uint32_t code) const noexcept {
    for (const ErrorInfo* node = head_; node != nullptr; node = node->Inner()) {
        if (node->Code() == code) {
            return true;
        }
    }
    return false;
}

Error& Error::SetInner(const Error& cause) noexcept {
    if (head_ == nullptr) {
        return *this = cause;
    }
    // Taken first: an error given as its own cause is then shared, gets cloned, and forms no circle.
    Error inner = cause;
    if (head_->references_.load(std::memory_order_acquire) != 1) {
        ErrorInfo* const clone = head_->Clone();
        if (clone == nullptr) {
            return *this;
        }
        ReleaseNode(std::exchange(head_, clone));
    }
    std::swap(head_->inner_, inner.head_);
    return *this;
}

Error Error::WithErrno(int errnum) const noexcept {
    Error error = *this;
    return AddPosixError(error, errnum);
}

Error& AddPosixError(Error& error, int errnum) noexcept {
    // Not strerror(), which is not thread-safe and whose translations are in an unknown encoding.
    const char* text = strerrordesc_np(errnum);
    char unknown[sizeof "Unknown error -2147483648"];
    if (text == nullptr) {
        std::snprintf(unknown, sizeof unknown, "Unknown error %d", errnum);
        text = unknown;
    }
    const std::uint64_t code = static_cast<std::uint32_t>(errnum);
    return error.SetInner(WithNarrowText(kPosixErrorCode, text, {{"code", code}}, Here()));
}

}  // namespace Common
