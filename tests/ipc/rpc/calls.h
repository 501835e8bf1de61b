#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <corvalux/base/event.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>
#include <corvalux/ipc/rpc/operational_context.h>

#include "host/session_manager.h"
#include "ipc/message/rpc_messages.h"
#include "ipc/rpc/rpc10_handler.h"
#include "support/errors.h"
#include "support/inbox.h"

// A handler with a host's objects around it, and no socket: tests hand it messages and collect what it sends.

namespace Corvalux {

inline constexpr std::uint32_t kComponent = 7;
inline constexpr std::uint32_t kMinVersion = 2;
inline constexpr std::uint32_t kVersion = 4;
inline constexpr std::uint32_t kHostFailure = 0x7770001;
inline constexpr std::uint32_t kOtherFailure = 0x7770002;
inline constexpr std::uint32_t kNoSuchMethod = 0x7770003;
inline constexpr std::uint64_t kSequence = 41;

inline Common::Error Failure(std::uint32_t code = kHostFailure) {
    return {code, Common::Here()};
}

/// What a routine has at hand.
struct Invocation {
    std::string body;
    std::uint32_t version = 0;
    std::weak_ptr<Core::CompletionHandler> completion;

    Core::OperationalContext& Context() const { return *Core::GetOperationalContextAccessor().GetContext(); }
    void Reply(std::string_view text) const { completion.lock()->Complete(Common::Success, text.data(), text.size()); }
    void Fail(const Common::Error& error) const { completion.lock()->Complete(error, nullptr, 0); }
};

using Script = std::function<Common::Error(const Invocation& call)>;

/// Runs one script for each of its methods, 0 to 3. A method's number is its call type.
class ScriptedStub : public Core::ComponentStub, public Core::ComponentInfo {
public:
    explicit ScriptedStub(Script script) : script_(std::move(script)) {}

    const ComponentInfo& GetInfo() const override { return *this; }
    std::unique_ptr<Core::Routine> CreateRoutine(std::uint32_t method, const void* data, std::uint32_t size,
                                                 std::uint32_t version,
                                                 std::weak_ptr<Core::CompletionHandler> completion) override;

    std::uint32_t GetComponentId() const override { return componentId; }
    bool IsInfrastructural() const override { return infrastructural; }
    Common::Error GetMethodInfo(std::uint32_t method, Core::MethodInfo* info) const override;
    std::uint64_t GetVersion() const override { return newest; }
    std::uint64_t GetMinVersion() const override { return kMinVersion; }
    std::uint32_t GetExtraInfo() const override { return componentId + 100; }

    std::uint32_t componentId = kComponent;
    std::uint64_t newest = kVersion;
    bool infrastructural = false;
    /// Runs in CreateRoutine, which makes no routine when this says false.
    std::function<bool()> onCreate = [] { return true; };

private:
    const Script script_;
};

/// A message that the handler is working on.
struct Exchange {
    Testing::Inbox<Imp::Message> sent;
    Testing::Inbox<Common::Error> status;
};

class CallsTest : public testing::Test {
protected:
    CallsTest();
    ~CallsTest() override;

    Common::Guid LogIn(const Security::Token& token = Security::GetProcessToken(Common::Here()));
    std::shared_ptr<ScriptedStub> Serve(Script script);

    Imp::Message Request(std::uint32_t method = 0, std::uint32_t version = kVersion) const;
    static Imp::Message Request(const Common::Guid& from, const Common::Guid& id, std::string_view body = "body",
                                std::uint32_t method = 0);
    std::shared_ptr<Exchange> Send(Imp::Message message);
    /// Sends, and waits for the status.
    Common::Error Call(Imp::Message message) { return Send(std::move(message))->status.Take(); }

    /// Routines wait here for the test.
    Common::Event go{true, false};
    Testing::Inbox<bool> started;

    Example::SessionManager sessions;
    Rpc10Handler handler;
    const Common::Guid session = LogIn();
    const Common::Guid requestId = Common::Guid::New();
};

}  // namespace Corvalux
