#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/token.h>

#include "base/or_empty.h"
#include "core/security/check_result.h"

namespace Security {
namespace {

const TokenRecord& RecordOf(TokenHandle px) {
    static constexpr TokenRecord kEmpty;
    SAFE_ASSERT(px != 0);  // NOLINT(modernize-use-nullptr): the expression is the text of the report.
    return px != nullptr ? *px : kEmpty;
}

}  // namespace

Token::Token(TokenHandle handle) : handle_(handle) {
    if (handle == nullptr) {
        throw Corvalux::Errors::InvalidTokenHandle(Common::Here("Token"));
    }
    Security_IncRefCount(handle);
}

Token::Token(const TokenSource& source) : Token(source.IsEmpty() ? Token() : source.GetToken()) {}

Token::Token(const Token& other) noexcept : handle_(other.handle_) {
    if (handle_ != nullptr) {
        Security_IncRefCount(handle_);
    }
}

void Token::Reset() noexcept {
    if (handle_ != nullptr) {
        Security_DecRefCount(std::exchange(handle_, nullptr));
    }
}

std::u16string Token::UserName() const {
    return Common::OrEmpty(RecordOf(handle_).userName);
}

std::u16string Token::FullName() const {
    return Common::OrEmpty(RecordOf(handle_).fullName);
}

bool Token::Has(TokenFlag flag) const {
    return (RecordOf(handle_).flags & static_cast<std::uint32_t>(flag)) != 0;
}

std::uint8_t Token::Type() const {
    return RecordOf(handle_).type;
}

bool Token::CheckGroupMembership(GroupId group) const {
    int isMember = 0;
    CheckResult(Security_CheckGroupMembership(handle_, group, &isMember), Common::Here());
    return isMember == 1;
}

Token TokenSource::GetToken() const {
    if (IsEmpty()) {
        throw Corvalux::Errors::NoTokenOnSource(Common::Here());
    }
    return token_;
}

}  // namespace Security
