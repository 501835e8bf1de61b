#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <corvalux/ipc/rpc/component_stub.h>

namespace Testing {

/// Serves one component at version 1, whose methods all run as the server process, each on a routine that `make`
/// gives. For tests whose calls need no caller's identity.
class InfrastructuralStub final : public Core::ComponentStub, Core::ComponentInfo {
public:
    using MakeRoutine = std::function<std::unique_ptr<Core::Routine>(std::weak_ptr<Core::CompletionHandler>)>;

    InfrastructuralStub(std::uint32_t component, MakeRoutine make) : component_(component), make_(std::move(make)) {}

    const Core::ComponentInfo& GetInfo() const override { return *this; }
    std::unique_ptr<Core::Routine> CreateRoutine(std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                                                 std::weak_ptr<Core::CompletionHandler> completion) override {
        return make_(std::move(completion));
    }

private:
    std::uint32_t GetComponentId() const override { return component_; }
    bool IsInfrastructural() const override { return true; }
    Common::Error GetMethodInfo(std::uint32_t, Core::MethodInfo* info) const override {
        info->callType = Core::CallType::Infrastructural;
        return Common::Success;
    }
    std::uint64_t GetVersion() const override { return 1; }
    std::uint64_t GetMinVersion() const override { return 1; }
    std::uint32_t GetExtraInfo() const override { return 0; }

    const std::uint32_t component_;
    const MakeRoutine make_;
};

}  // namespace Testing
