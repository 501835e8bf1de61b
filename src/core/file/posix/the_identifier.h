#pragma once

#include <memory>
#include <new>
#include <string>

#include <corvalux/core/file/file_identifier.h>

/// Identifies an entry of a POSIX directory by its native name, which clones share.
class the_identifier final : public file_identifier {
public:
    explicit the_identifier(const char* nativeName) : nativeName_(std::make_shared<const std::string>(nativeName)) {}

    /// Null for a null identifier or one of another class.
    static const char* NativeNameOf(const file_identifier* id) {
        const auto* ours = dynamic_cast<const the_identifier*>(id);
        return ours != nullptr ? ours->nativeName_->c_str() : nullptr;
    }

    std::unique_ptr<file_identifier> Clone() const override {
        return std::unique_ptr<file_identifier>(new (std::nothrow) the_identifier(*this));
    }

private:
    std::shared_ptr<const std::string> nativeName_;
};
