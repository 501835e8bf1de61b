/*
 * Builds a snapshot of a context on the first GetData and returns that same object from then on,
 * so later changes to the context do not show in it.
 */
#include "ipc/rpc/base_operational_context.h"

namespace Core {
namespace {

// Copies the location and clones the user, so it does not depend on the context's lifetime for
// them. The context must return neither as null, since both are dereferenced.
class OperationalContextDataHolder final : public OperationalContextData {
public:
    explicit OperationalContextDataHolder(const OperationalContext& context)
        : location_(*context.GetLocation()),
          userInfo_(context.GetUserInfo()->Clone()),
          startupInfo_(std::make_shared<StartupInfo>()),
          sequence_(context.GetSequence()),
          kind_(context.GetKind()) {
        context.GetProperties(startupInfo_->properties);
    }

    const Common::ErrorLocation* GetLocation() const override { return &location_; }
    std::shared_ptr<StartupInfo> GetStartupInfo() const override { return startupInfo_; }
    std::uint64_t GetSequence() const override { return sequence_; }
    std::uint64_t GetKind() const override { return kind_; }
    UserInfo* GetUserInfo() const override { return userInfo_.get(); }

private:
    const Common::ErrorLocation location_;
    const std::unique_ptr<UserInfo> userInfo_;
    const std::shared_ptr<StartupInfo> startupInfo_;
    const std::uint64_t sequence_;
    const std::uint64_t kind_;
};

}  // namespace

std::shared_ptr<OperationalContextData> BaseOperationalContext::GetData() {
    {
        const Common::MutexLock lock(dataMutex_);
        if (data_) {
            return data_;
        }
    }
    // Built without the lock, as it calls into the derived class. Of two threads that race, the first to store wins.
    const auto built = std::make_shared<OperationalContextDataHolder>(*this);
    const Common::MutexLock lock(dataMutex_);
    // Looked at again because another thread may have stored its snapshot since the first check.
    // This thread's own is then dropped, and both callers get the same object.
    if (!data_) {
        data_ = built;
    }
    return data_;
}

}  // namespace Core
