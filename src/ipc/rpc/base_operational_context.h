#pragma once

#include <memory>

#include <corvalux/base/mutex.h>
#include <corvalux/ipc/rpc/operational_context.h>

namespace Core {

/// Gives a context its GetData, which it builds on first use from the context's other operations.
class BaseOperationalContext : public OperationalContext {
public:
    std::shared_ptr<OperationalContextData> GetData() override;

private:
    Common::Mutex dataMutex_;
    std::shared_ptr<OperationalContextData> data_ GUARDED_BY(dataMutex_);
};

}  // namespace Core
