#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <corvalux/base/bytes.h>
#include <corvalux/base/error_info.h>
#include <corvalux/base/error_location.h>

namespace Common {

/// The code of a node that holds an errno value in its field "code".
inline constexpr std::uint32_t kPosixErrorCode = 0xFFF1;
/// The code that an error takes when there is no memory to build it.
inline constexpr std::uint32_t kOutOfMemoryCode = 0xFFF2;

/// The outcome of an operation: success, or a chain of nodes in which each says why the one before it failed.
///
///     if (Common::Error error = Open(path)) {
///         return Errors::LoadFailed(Common::Here()).WithCause(error);
///     }
///
/// Errors are returned, passed to completions, thrown, and sent to peers. One thrown in one module is caught as
/// `Common::Error` in any other. Copies share the chain and may be used on different threads.
/// A code of 0 always builds success. No constructor throws: without memory the error is kOutOfMemoryCode.
class Error {
public:
    /// Success.
    constexpr Error() noexcept = default;
    Error(std::uint32_t code, const ErrorLocation& location) noexcept;
    /// Each byte of a narrow text becomes one UTF-16 unit; it is not read as UTF-8. Either text may be null.
    Error(std::uint32_t code, const char* text, const ErrorLocation& location) noexcept;
    Error(std::uint32_t code, const char16_t* text, const ErrorLocation& location) noexcept;
    /// An error with named fields, which are copied: `Error(code, text, {{"path", path}}, Here())`.
    Error(std::uint32_t code, std::u16string_view text, std::initializer_list<ErrorField> fields,
          const ErrorLocation& location) noexcept;

    Error(const Error& other) noexcept : head_(Retain(other.head_)) {}
    Error(Error&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    Error& operator=(Error other) noexcept {
        std::swap(head_, other.head_);
        return *this;
    }
    ~Error() {
        if (head_ != nullptr) {
            ReleaseNode(head_);
        }
    }

    /// True for a failure.
    explicit operator bool() const noexcept { return head_ != nullptr; }
    /// The outermost node's code; 0 for success.
    std::uint32_t Code() const noexcept { return head_ != nullptr ? head_->Code() : 0; }
    /// The outermost node's text; empty for success.
    std::u16string Text() const;
    /// The outermost node, through which fields and location are read; null for success.
    const ErrorInfo* Head() const noexcept { return head_; }
    /// The chain without its outermost node.
    Error Cause() const noexcept;
    /// Whether any node of the chain has this code.
    bool Contains(std::uint32_t code) const noexcept;

    /// Makes `cause` the cause, in place of any earlier one. Copies of this error do not change.
    /// Success becomes `cause` itself.
    Error& SetInner(const Error& cause) noexcept;
    [[nodiscard]] Error WithCause(const Error& cause) const& noexcept { return Error(*this).SetInner(cause); }
    [[nodiscard]] Error WithCause(const Error& cause) && noexcept { return std::move(SetInner(cause)); }
    /// This error with an errno value as its cause.
    [[nodiscard]] Error WithErrno(int errnum) const noexcept;

    /// The binary form, in which an error crosses to another process. Success is the single byte 0x01.
    static Bytes Serialize(const Error& error);
    /// Appends the binary form.
    void WriteTo(Bytes& buffer) const;
    /// The complete nodes at the start of `bytes`. It never fails: bytes that hold none read as success.
    static Error Deserialize(ByteView bytes);
    /// Whether `bytes` read as success only because they are damaged. No bytes, the version byte alone and a record
    /// of code 0 do mean success.
    static bool IsDamagedRecord(ByteView bytes);

    /// Errors are equal when their codes are.
    friend bool operator==(const Error& a, const Error& b) noexcept { return a.Code() == b.Code(); }

private:
    static ErrorInfo* Retain(ErrorInfo* node) noexcept {
        if (node != nullptr) {
            node->references_.fetch_add(1, std::memory_order_relaxed);
        }
        return node;
    }
    static void ReleaseNode(ErrorInfo* node) noexcept;

    ErrorInfo* head_ = nullptr;
};

inline constinit const Error Success;

/// Makes an errno value the cause of `error`, or the error itself when that is success. Returns `error`.
Error& AddPosixError(Error& error, int errnum) noexcept;

/// The chain as UTF-8 for people to read, outermost node first, one line each.
std::string Describe(const Error& error);

}  // namespace Common
