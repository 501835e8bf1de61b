#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include <corvalux/base/error.h>
#include <corvalux/base/error_info.h>

#include "base/message_module_range.h"

namespace Common {
namespace {

constexpr ErrorField kModuleField{"$module", std::string_view("corvalux_glxa64_42582")};

/// Lays NUL-terminated texts out behind a node. Without a block it only measures them.
class TextArea {
public:
    TextArea(std::byte* block, std::size_t start) : block_(block), end_(start) {}

    std::size_t End() const { return end_; }

    template <typename Char>
    std::basic_string_view<Char> Keep(std::basic_string_view<Char> text) {
        const std::size_t start = (end_ + alignof(Char) - 1) / alignof(Char) * alignof(Char);
        end_ = start + (text.size() + 1) * sizeof(Char);
        if (block_ == nullptr) {
            return text;
        }
        Char* const copy = reinterpret_cast<Char*>(block_ + start);
        *std::copy(text.begin(), text.end(), copy) = Char{};
        return {copy, text.size()};
    }

    static std::uint64_t Keep(std::uint64_t number) { return number; }

    ErrorField Keep(const ErrorField& field) {
        return {Keep(field.name),
                std::visit([this](auto value) { return ErrorField::Value(this->Keep(value)); }, field.value)};
    }

private:
    std::byte* const block_;
    std::size_t end_;
};

}  // namespace

ErrorInfo* ErrorInfo::Make(std::uint32_t code, std::u16string_view text, std::span<const ErrorField> fields,
                           const ErrorLocation& location, Origin origin) noexcept {
    const std::size_t fieldCount = fields.size() + (origin == Origin::Local ? 1 : 0);
    const std::size_t textsStart = sizeof(ErrorInfo) + fieldCount * sizeof(ErrorField);
    const bool copyText = !LiesInMessageModule(text.data());

    TextArea measure(nullptr, textsStart);
    if (copyText) {
        measure.Keep(text);
    }
    for (const ErrorField& field : fields) {
        measure.Keep(field);
    }

    auto* const block = static_cast<std::byte*>(::operator new(measure.End(), std::nothrow));
    if (block == nullptr) {
        return nullptr;
    }
    TextArea texts(block, textsStart);
    if (copyText) {
        text = texts.Keep(text);
    }
    auto* const ownFields = reinterpret_cast<ErrorField*>(block + sizeof(ErrorInfo));
    ErrorField* next = ownFields;
    for (const ErrorField& field : fields) {
        std::construct_at(next++, texts.Keep(field));
    }
    if (origin == Origin::Local) {
        std::construct_at(next, kModuleField);
    }
    return new (block) ErrorInfo(code, location, text, {ownFields, fieldCount});
}

ErrorInfo* ErrorInfo::OutOfMemory() noexcept {
    // Its first reference is its own, so it is never destroyed.
    static constinit ErrorInfo node(kOutOfMemoryCode, {}, u"", {&kModuleField, 1});
    node.references_.fetch_add(1, std::memory_order_relaxed);
    return &node;
}

ErrorInfo* ErrorInfo::Clone() const noexcept {
    return Make(code_, text_, fields_, location_, Origin::Stored);
}

void ErrorInfo::Destroy() noexcept {
    static_assert(std::is_trivially_destructible_v<ErrorInfo> && std::is_trivially_destructible_v<ErrorField>);
    ::operator delete(this);
}

template <typename T>
const T* ErrorInfo::FindField(std::string_view name) const {
    for (const ErrorField& field : fields_) {
        if (field.name == name) {
            return std::get_if<T>(&field.value);
        }
    }
    return nullptr;
}

std::uint64_t ErrorInfo::GetNumber(std::string_view name) const {
    const auto* number = FindField<std::uint64_t>(name);
    return number != nullptr ? *number : 0;
}

const char* ErrorInfo::GetAnsiString(std::string_view name) const {
    const auto* text = FindField<std::string_view>(name);
    return text != nullptr ? text->data() : nullptr;
}

const char16_t* ErrorInfo::GetWideString(std::string_view name) const {
    const auto* text = FindField<std::u16string_view>(name);
    return text != nullptr ? text->data() : nullptr;
}

std::string ErrorInfo::GetFieldNames() const {
    std::string names;
    for (const ErrorField& field : fields_) {
        names.append(names.empty() ? "" : ",").append(field.name);
    }
    return names;
}

}  // namespace Common
