#include "ipc/session/session_memo.h"

#include <cstring>

#include "ipc/session/session_object.h"

namespace Corvalux::Sessional {
namespace {

// Read for every look-up of a session, so a library's thread-local without the call that it costs otherwise.
thread_local MemoScope* innermost [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace

MemoScope::MemoScope(const Common::Guid& id, const Sight& sight, Memo& memo)
    : id_(id), sight_(sight), memo_(memo), outer_(innermost) {
    innermost = this;
}

MemoScope::~MemoScope() {
    innermost = outer_;
}

MemoScope* MemoScope::For(const Common::Guid& id) {
    MemoScope* const scope = innermost;
    // The identifiers' bytes, in one comparison rather than field by field.
    return scope != nullptr && std::memcmp(&scope->id_, &id, sizeof id) == 0 ? scope : nullptr;
}

std::shared_ptr<Detail::SessionObject> MemoScope::Recall(SessionManager* manager, Sight::Mark& mark) {
    mark = sight_.Current();
    if (Sight::IsOpen(mark) && memo_.mark == mark && memo_.manager == manager && memo_.object) {
        return memo_.object;
    }
    // What the host held before the mark changed is not kept beyond it.
    memo_.object.reset();
    return nullptr;
}

void MemoScope::Keep(Sight::Mark mark, SessionManager* manager, const std::shared_ptr<Detail::SessionObject>& object) {
    if (Sight::IsOpen(mark)) {
        memo_ = {.mark = mark, .manager = manager, .object = object};
    }
}

}  // namespace Corvalux::Sessional
