#include "host/stub.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <corvalux/base/event.h>
#include <corvalux/corvalux.h>

#include "host/codes.h"
#include "host/protocol.h"

namespace Example {
namespace {

using Serialization::Deserializer;
using Serialization::Serializer;

Common::Error Echo(Deserializer& arguments, Serializer& results) {
    std::u16string text;
    arguments.Read("Text", text);
    results.Write("Text", text);
    return Common::Success;
}

Common::Error WhoAmI(Deserializer& /*arguments*/, Serializer& results) {
    results.Write("Uid", std::uint32_t{geteuid()});
    return Common::Success;
}

/// Wakes a call when nobody wants its result any more.
class Interruption final : public Core::CancelHandler {
public:
    Common::Error OnCancel(const Common::Error& reason) override { return Interrupt(reason); }
    Common::Error OnSessionClosed() override { return Interrupt(Corvalux::Errors::SessionExpired(Common::Here())); }

    /// The reason, or success if the time passed without one.
    Common::Error Wait(std::uint32_t milliseconds) { return event_.Wait(milliseconds) ? reason_ : Common::Success; }

private:
    Common::Error Interrupt(const Common::Error& reason) {
        if (!interrupted_.exchange(true)) {
            reason_ = reason;
            event_.Set();
        }
        return Common::Success;
    }

    std::atomic<bool> interrupted_ = false;
    Common::Error reason_;
    Common::Event event_{/*manualReset=*/true, /*initiallySignalled=*/false};
};

Common::Error Wait(Deserializer& arguments, Serializer& /*results*/) {
    std::uint32_t milliseconds = 0;
    arguments.Read("Milliseconds", milliseconds);
    const auto interruption = std::make_shared<Interruption>();
    Core::GetOperationalContextAccessor().GetContext()->SetCancelHandler(interruption);
    return interruption->Wait(milliseconds);
}

Common::Error Fail(Deserializer& /*arguments*/, Serializer& /*results*/) {
    return Common::Error(Codes::kReportFailed, "The report cannot be written.", Common::Here()).WithErrno(ENOSPC);
}

using MethodFn = Common::Error (*)(Deserializer& arguments, Serializer& results);

/// By their numbers, from 1.
constexpr MethodFn kMethods[] = {Echo, WhoAmI, Wait, Fail};

/// One call. It runs on a thread of its own, as the caller, and what it throws fails only itself.
class Routine final : public Core::Routine {
public:
    Routine(MethodFn method, std::string_view packet, std::weak_ptr<Core::CompletionHandler> completion)
        : method_(method), packet_(packet), completion_(std::move(completion)) {}

    Common::Error Run() override {
        Serialization::XMLPacketDeserializer arguments(packet_.data(), packet_.size());
        // Throws for a packet that does not parse, even if the method would read nothing.
        arguments.GetSubjectVersion();

        Serialization::XMLPacketSerializer results;
        if (Common::Error error = method_(arguments, results)) {
            return error;
        }
        Common::Bytes reply;
        results.GetResult(reply);
        completion_.lock()->Complete(Common::Success, reply.data(), reply.size());
        return Common::Success;
    }

private:
    const MethodFn method_;
    const std::string packet_;
    const std::weak_ptr<Core::CompletionHandler> completion_;
};

class Stub final : public Core::ComponentStub, private Core::ComponentInfo {
public:
    const ComponentInfo& GetInfo() const override { return *this; }

    std::unique_ptr<Core::Routine> CreateRoutine(std::uint32_t method, const void* data, std::uint32_t size,
                                                 std::uint32_t /*version*/,
                                                 std::weak_ptr<Core::CompletionHandler> completion) override {
        const std::string_view packet(static_cast<const char*>(data), size);
        return std::make_unique<Routine>(kMethods[method - 1], packet, std::move(completion));
    }

private:
    std::uint32_t GetComponentId() const override { return kComponent; }
    std::uint64_t GetVersion() const override { return kVersion; }
    std::uint64_t GetMinVersion() const override { return kVersion; }
    std::uint32_t GetExtraInfo() const override { return 0; }
    bool IsInfrastructural() const override { return false; }

    Common::Error GetMethodInfo(std::uint32_t method, Core::MethodInfo* info) const override {
        if (method < 1 || method > std::size(kMethods)) {
            return {Codes::kUnknownMethod, "There is no such method.", Common::Here()};
        }
        info->callType = Core::CallType::Business;
        return Common::Success;
    }
};

}  // namespace

std::unique_ptr<Core::ComponentStub> MakeStub() {
    return std::make_unique<Stub>();
}

}  // namespace Example
