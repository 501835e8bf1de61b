#include <corvalux/core/security/views.h>

#include "core/security/check_result.h"

namespace Security {

PosixView GetPosixView(const Token& token) {
    PosixIds ids = {};
    CheckResult(Security_GetView(token.Handle(), ViewKind::Posix, &ids), Common::Here());
    return {ids};
}

ExternalView GetExternalView(const Token& token) {
    ExternalBytes form = {};
    CheckResult(Security_GetView(token.Handle(), ViewKind::External, &form), Common::Here());
    return {form};
}

}  // namespace Security
