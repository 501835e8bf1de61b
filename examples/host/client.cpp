/*
 * Wraps the library's client calls so that errors become exceptions and results become return
 * values. A typed call hands MakeJob up to two closures, one to write the arguments and one to
 * read the reply, and the job is then run to its end or started with a handler. Plain messages
 * work differently: the reply arrives on a route of its own while the send completes separately,
 * so EchoMessage has to bring the two together.
 */
#include "host/client.h"

#include "host/certificate_store.h"

namespace Example {
namespace {

using Corvalux::Imp::DoneFn;
using Corvalux::Imp::Message;
using Corvalux::Imp::SendFn;

class Request final : public Binding::Detail::RequestBase {
public:
    Request(Method method, WriteFn write, ReadFn read)
        : RequestBase(kComponent, static_cast<std::uint32_t>(method), kVersion),
          write_(std::move(write)),
          read_(std::move(read)) {}

    void Serialize(Serialization::Serializer& arguments) override {
        // Calling an empty std::function throws, and a method without arguments, such as WhoAmI,
        // passes one.
        if (write_) {
            write_(arguments);
        }
    }

    void ReadReply(Serialization::Deserializer& results) override {
        if (read_) {
            read_(results);
        }
    }

private:
    const WriteFn write_;
    const ReadFn read_;
};

}  // namespace

Client::Client(const std::string& pinFolder) {
    const std::shared_ptr<Corvalux::CertStore> pins =
        pinFolder.empty() ? nullptr : std::make_shared<CertificateStore>(pinFolder);
    Common::Error error;
    // If this fails, Check throws out of the constructor, and the destructor with its Deinit does
    // not run.
    Ipc_Client_Init(&error);
    Check(error);
    Ipc_Ssl_SetCertStore(&pins);
}

Client::~Client() {
    Ipc_Client_Deinit(nullptr);
}

std::unique_ptr<Binding::AccessPoint> Connect(const std::string& pipe) {
    const Common::Guid newSession;
    std::unique_ptr<Binding::AccessPoint> server;
    Common::Error error;
    Ipc_Client_ConnectLocal(&kServerCode, &pipe, &newSession, /*observer=*/nullptr, &server, &error);
    Check(error);
    return server;
}

std::unique_ptr<Binding::AccessPoint> Connect(const Corvalux::ConnectSettings& settings, const std::string& tenant) {
    const Core::Sessions::ClientSessionInfo info{.TenantID = Common::Utf8ToUtf16(tenant)};
    std::unique_ptr<Binding::AccessPoint> server;
    Common::Error error;
    Ipc_Client_ConnectTo(&kServerCode, &settings, &info, &server, /*observer=*/nullptr, &error);
    Check(error);
    return server;
}

std::unique_ptr<JobManagement::Job> MakeJob(Binding::AccessPoint& server, Method method, WriteFn write, ReadFn read) {
    std::unique_ptr<Binding::Request> request = std::make_unique<Request>(method, std::move(write), std::move(read));
    std::unique_ptr<JobManagement::Job> job;
    Check(server.CreateJob(request, job));
    return job;
}

std::u16string Echo(Binding::AccessPoint& server, const std::u16string& text) {
    std::u16string echoed;
    // Both closures may refer to locals, because Run ends before those go out of scope.
    const auto write = [&](Serialization::Serializer& arguments) { arguments.Write("Text", text); };
    const auto read = [&](Serialization::Deserializer& results) { results.Read("Text", echoed); };
    Check(MakeJob(server, Method::Echo, write, read)->Run(nullptr));
    return echoed;
}

std::uint32_t WhoAmI(Binding::AccessPoint& server) {
    // Starts at 4294967295, since 0 would name root.
    std::uint32_t uid = ~0U;
    const auto read = [&](Serialization::Deserializer& results) { results.Read("Uid", uid); };
    Check(MakeJob(server, Method::WhoAmI, {}, read)->Run(nullptr));
    return uid;
}

std::unique_ptr<JobManagement::Job> MakeWaitJob(Binding::AccessPoint& server, std::uint32_t milliseconds) {
    // The job outlives this function, so the closure holds the number by value.
    return MakeJob(server, Method::Wait, [milliseconds](Serialization::Serializer& arguments) {
        arguments.Write("Milliseconds", milliseconds);
    });
}

std::string EchoMessage(Binding::AccessPoint& server, const std::string& body) {
    const auto messenger = server.GetMessenger();
    // Owned jointly with the handler below, so the string lives as long as either needs it.
    const auto echoed = std::make_shared<std::string>();
    // Set before the send, or the reply could arrive with no route to take it.
    Check(messenger->setRoute(kEchoedRoute, [echoed](const Message& reply, const SendFn&, const DoneFn& done) {
        *echoed = reply.BodyText();
        done(Common::Success);
    }));

    // A send completes with the result of the server's handler, and so after the reply that the handler sent.
    Message request(kEchoRoute, server.GetSessionId());
    request.AddBody(body);
    Common::Error result;
    Common::Event completed(/*manualReset=*/true, /*initiallySignalled=*/false);
    messenger->send(request, [&](const Common::Error& error) {
        result = error;
        completed.Set();
    });
    // The callback refers to result and completed, so leaving earlier would let it write to dead
    // locals.
    completed.Wait();

    // Removed before Check can throw, so that a failed request leaves no route behind.
    messenger->setRoute(kEchoedRoute, nullptr);
    Check(result);
    return *echoed;
}

Common::Error JobWaiter::Wait() {
    // A success leaves result_ without an error. The event stays signalled, so a second Wait
    // returns at once.
    finished_.Wait();
    return result_;
}

}  // namespace Example
