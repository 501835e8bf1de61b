#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>

#include <corvalux/core/file/file_identifier.h>

/// Identifies an entry of a POSIX directory by its name. Clones share the names.
class the_identifier final : public file_identifier {
public:
    the_identifier(std::u16string name, std::string nativeName)
        : names_(std::make_shared<const Names>(Names{std::move(name), std::move(nativeName)})) {}

    /// Null for a null identifier, one of another class, or one without a native name.
    static const char* NativeNameOf(const file_identifier* id) {
        const auto* ours = dynamic_cast<const the_identifier*>(id);
        return ours != nullptr && !ours->names_->native.empty() ? ours->names_->native.c_str() : nullptr;
    }

    const std::u16string& Name() const { return names_->unicode; }

    std::unique_ptr<file_identifier> Clone() const override {
        return std::unique_ptr<file_identifier>(new (std::nothrow) the_identifier(*this));
    }

private:
    struct Names {
        std::u16string unicode;
        std::string native;
    };

    std::shared_ptr<const Names> names_;
};
