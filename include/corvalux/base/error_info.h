#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <corvalux/base/error_location.h>
#include <corvalux/base/non_copyable.h>

namespace Common {

/// A named fact about a failure, such as the path that could not be opened. It borrows its texts.
struct ErrorField {
    using Value = std::variant<std::uint64_t, std::string_view, std::u16string_view>;

    std::string_view name;
    Value value;
};

/// One link of an error's chain: a code, a text, named fields and a location, in one block of memory.
/// A node never changes once it is shared, so any thread may read it while it holds an Error that leads to it.
class ErrorInfo : NonCopyable {
public:
    /// The facility in the high 16 bits, the failure within it in the low 16. Never 0.
    std::uint32_t Code() const { return code_; }
    const ErrorLocation& Location() const { return location_; }
    /// The cause, or null.
    const ErrorInfo* Inner() const { return inner_; }

    std::u16string_view GetText() const { return text_; }
    /// A field's value: 0 or null when the node has no such field, or has it with another type.
    std::uint64_t GetNumber(std::string_view name) const;
    const char* GetAnsiString(std::string_view name) const;
    const char16_t* GetWideString(std::string_view name) const;
    /// The fields' names, separated by commas. In a node made by this process the last is "$module".
    std::string GetFieldNames() const;
    std::span<const ErrorField> Fields() const { return fields_; }

private:
    friend class Error;

    /// A node made here carries the field "$module"; one read from bytes has only what its sender stored.
    enum class Origin { Local, Stored };

    constexpr ErrorInfo(std::uint32_t code, const ErrorLocation& location, std::u16string_view text,
                        std::span<const ErrorField> fields)
        : code_(code), location_(location), text_(text), fields_(fields) {}

    /// A node with one reference and no cause, or null when there is no memory.
    static ErrorInfo* Make(std::uint32_t code, std::u16string_view text, std::span<const ErrorField> fields,
                           const ErrorLocation& location, Origin origin) noexcept;
    /// A further reference to the static node that stands in for one that could not be allocated.
    static ErrorInfo* OutOfMemory() noexcept;
    ErrorInfo* Clone() const noexcept;
    void Destroy() noexcept;

    template <typename T>
    const T* FindField(std::string_view name) const;

    std::atomic<std::uint64_t> references_ = 1;
    std::uint32_t code_;
    ErrorInfo* inner_ = nullptr;
    ErrorLocation location_;
    std::u16string_view text_;
    std::span<const ErrorField> fields_;
};

}  // namespace Common
