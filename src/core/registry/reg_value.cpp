#include "core/registry/reg_value.h"

#include <corvalux/core/catalog/errors.h>

#include "core/registry/stored_form.h"

namespace Common::Registry {

Error RegValueImpl::GetValue(Data& data, std::uint8_t /*flags*/) {
    const MutexLock lock(node_.TreeMutex());
    const ItemProps* props = node_->Props();
    return props != nullptr ? Deserialize(props->Get(), data) : Corvalux::Errors::RegistryReadValueFailed(Here());
}

Error RegValueImpl::SetValue(const Data& data) {
    const MutexLock lock(node_.TreeMutex());
    ItemProps* props = node_->Props();
    if (props == nullptr) {
        return Corvalux::Errors::RegistryReadValueFailed(Here());
    }
    props->Set(Serialize(data));
    return Success;
}

Error RegValueImpl::GetName(std::u16string& name) {
    name = node_->Name();
    return Success;
}

}  // namespace Common::Registry
