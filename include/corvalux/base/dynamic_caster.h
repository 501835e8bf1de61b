#pragma once

#include <functional>
#include <map>
#include <string>
#include <typeinfo>

namespace Common {

/// Hands out an object's interfaces by name, for objects that cross between modules.
class DynamicCaster {
public:
    virtual ~DynamicCaster() = default;

    /// The object as the pointer type with this mangled name, or null.
    virtual void* Cast(const char* typeName) = 0;

    template <typename T>
    T* As() {
        return static_cast<T*>(Cast(typeid(T*).name()));
    }
};

/// A DynamicCaster that answers for what its constructors have registered.
class DynamicCasterImpl : public virtual DynamicCaster {
public:
    DynamicCasterImpl() = default;
    // A copy would hand out the original.
    DynamicCasterImpl(const DynamicCasterImpl&) = delete;
    DynamicCasterImpl& operator=(const DynamicCasterImpl&) = delete;

    void* Cast(const char* typeName) override {
        if (typeName == nullptr) {
            return nullptr;
        }
        const auto found = registry_.find(typeName);
        return found != registry_.end() ? found->second : nullptr;
    }

protected:
    template <typename T>
    void RegisterInterface(T* self) {
        registry_.insert_or_assign(typeid(T*).name(), self);
    }

private:
    std::map<std::string, void*, std::less<>> registry_;
};

}  // namespace Common
