/*
 * Builds the fixture that the call tests share: a session that is logged in, a stub whose routines
 * run a test's script, and request messages for it. A message goes straight into the handler, and
 * an exchange collects both what the handler sends back and the final status. Scripts may block on
 * the fixture's event, so the destructor releases them before it waits for the handler's work to
 * end.
 */
#include "calls.h"

#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

class ScriptedRoutine final : public Core::Routine {
public:
    /// Borrows the script from the stub.
    ScriptedRoutine(const Script& script, Invocation call) : script_(script), call_(std::move(call)) {}

    Common::Error Run() override { return script_(call_); }

private:
    const Script& script_;
    const Invocation call_;
};

Imp::BufferRef Body(std::string_view text) {
    return Imp::BufferRef::Copy(Common::AsBytes(text));
}

}  // namespace

// The method number is not passed on: one script serves every method and sees just the body, the
// version and the completion handler.
std::unique_ptr<Core::Routine> ScriptedStub::CreateRoutine(std::uint32_t, const void* data, std::uint32_t size,
                                                           std::uint32_t version,
                                                           std::weak_ptr<Core::CompletionHandler> completion) {
    if (!onCreate()) {
        return nullptr;
    }
    // Copied, so that the script can read the body however long the caller's buffer lasts.
    std::string body(static_cast<const char*>(data), size);
    return std::make_unique<ScriptedRoutine>(script_, Invocation{std::move(body), version, std::move(completion)});
}

Common::Error ScriptedStub::GetMethodInfo(std::uint32_t method, Core::MethodInfo* info) const {
    // Filled in even for a number that then fails: method 2 yields call type 2 and success, method
    // 4 yields call type 4 and kNoSuchMethod.
    info->callType = static_cast<Core::CallType>(method);
    return method <= 3 ? Common::Success : Failure(kNoSuchMethod);
}

CallsTest::CallsTest() {
    handler.Init(&sessions, nullptr, false);
}

CallsTest::~CallsTest() {
    // Must come first, because a routine that still waits for go would keep the next line from
    // returning.
    go.Set();
    handler.WaitAllWorks();
}

// Also initialises the session member, which happens before the constructor's body calls Init on
// the handler. It may therefore use sessions, which is declared earlier, but not rely on a handler
// that is ready.
Common::Guid CallsTest::LogIn(const Security::Token& token) {
    const auto id = Common::Guid::New();
    sessions.OnSessionStarted(id);
    EXPECT_OK(Sessional::SetToken(id, &sessions, token, nullptr));
    EXPECT_OK(Sessional::SetSeq(id, &sessions, kSequence));
    return id;
}

std::shared_ptr<ScriptedStub> CallsTest::Serve(Script script) {
    auto stub = std::make_shared<ScriptedStub>(std::move(script));
    EXPECT_OK(handler.RegisterStub(stub));
    return stub;
}

Imp::Message CallsTest::Request(std::uint32_t method, std::uint32_t version) const {
    return MakeRpc10ReqMessage(session, requestId, kComponent, version, method, Body("body"));
}

Imp::Message CallsTest::Request(const Common::Guid& from, const Common::Guid& id, std::string_view body,
                                std::uint32_t method) {
    return MakeRpc10ReqMessage(from, id, kComponent, kVersion, method, Body(body));
}

std::shared_ptr<Exchange> CallsTest::Send(Imp::Message message) {
    // Both callbacks share ownership of the exchange, so a test may drop the result of Send while
    // its call is still running.
    auto exchange = std::make_shared<Exchange>();
    const auto send = [exchange](Imp::Message sent, const Imp::DoneFn& done) {
        exchange->sent.Put(std::move(sent));
        // Reports the message as sent at once, which leaves nothing to cancel, hence the empty
        // function returned below.
        done(Common::Success);
        return Imp::CancelFn();
    };
    handler.Process(std::move(message), send, [exchange](Common::Error result) { exchange->status.Put(result); });
    return exchange;
}

}  // namespace Corvalux
