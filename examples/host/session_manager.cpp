#include "host/session_manager.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Example {

using Core::Sessions::SessionObject;

class SessionManager::Session final : public Core::Sessions::Session {
public:
    std::shared_ptr<SessionObject> GetObject(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        const auto found = objects_.find(name);
        return found != objects_.end() ? found->second : nullptr;
    }

    Common::Error SetObject(std::string_view name, std::unique_ptr<SessionObject>& object) override {
        const std::lock_guard lock(mutex_);
        // The first object stays, since somebody may have written to it already.
        if (!closed_) {
            objects_.try_emplace(std::string(name), std::move(object));
        }
        return Common::Success;
    }

    void Close() {
        Objects objects;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            objects.swap(objects_);
        }
        for (const auto& [name, object] : objects) {
            object->OnSessionClosed();
        }
    }

private:
    using Objects = std::map<std::string, std::shared_ptr<SessionObject>, std::less<>>;

    std::mutex mutex_;
    Objects objects_;
    bool closed_ = false;
};

std::shared_ptr<Core::Sessions::Session> SessionManager::FindSession(const Common::ErrorLocation&,
                                                                     const Common::Guid& id) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    return found != sessions_.end() ? found->second : nullptr;
}

void SessionManager::RemoveSession(const Common::ErrorLocation&, const Common::Guid& id) {
    std::unique_lock lock(mutex_);
    const auto removed = sessions_.extract(id);
    lock.unlock();
    if (removed) {
        removed.mapped()->Close();
    }
}

void SessionManager::OnSessionStarted(const Common::Guid& id) {
    // No close ever follows for the all-zero identifier.
    if (id.IsNull()) {
        return;
    }
    // A session may be reported more than once, and then keeps what it holds.
    const std::lock_guard lock(mutex_);
    sessions_.try_emplace(id, std::make_shared<Session>());
}

void SessionManager::OnSessionClosed(const Common::Guid& id, const Common::Error&) {
    RemoveSession(Common::Here(), id);
}

std::size_t SessionManager::SessionCount() const {
    const std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace Example
