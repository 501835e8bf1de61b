#include "ipc/session/session_object.h"

#include <string_view>
#include <typeinfo>

#include "ipc/session/session_memo.h"

namespace Corvalux::Sessional {
namespace {

constexpr std::string_view kObjectName = "__internal_session_object";
constexpr int kAttempts = 3;

}  // namespace

void* Detail::SessionObject::Cast(const char* typeName) {
    if (typeName == typeid(SessionObject*).name()) {
        return this;
    }
    return DynamicCasterImpl::Cast(typeName);
}

void Detail::SessionObject::OnSessionClosed() {
    std::vector<std::weak_ptr<ClosureCallback>> due;
    {
        const Common::MutexLock lock(mutex);
        due.swap(data.callbacks);
    }
    for (const auto& entry : due) {
        if (const auto callback = entry.lock()) {
            callback->OnClosed();
        }
    }
}

namespace {

std::shared_ptr<Detail::SessionObject> AskTheHost(const Common::Guid& id, SessionManager* manager) {
    const auto session = manager != nullptr ? manager->FindSession(Common::Here("GetSession"), id) : nullptr;
    if (!session) {
        return nullptr;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto stored = session->GetObject(kObjectName);
        if (auto* const ours = stored ? stored->As<Detail::SessionObject>() : nullptr) {
            return {stored, ours};
        }
        // Another thread may offer one too. Reading it back gives both the one that the host has kept.
        std::unique_ptr<Core::Sessions::SessionObject> fresh = std::make_unique<Detail::SessionObject>();
        session->SetObject(kObjectName, fresh);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Detail::SessionObject> GetSession(const Common::Guid& id, SessionManager* manager) {
    MemoScope* const scope = MemoScope::For(id);
    Sight::Mark mark = 0;
    if (scope != nullptr) {
        if (auto recalled = scope->Recall(manager, mark)) {
            return recalled;
        }
    }
    auto found = AskTheHost(id, manager);
    if (scope != nullptr && found) {
        scope->Keep(mark, manager, found);
    }
    return found;
}

}  // namespace Corvalux::Sessional
