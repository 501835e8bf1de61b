#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <corvalux/base/event.h>
#include <corvalux/corvalux.h>

#include "host/protocol.h"

// The client's side of the example. Every function throws the Common::Error with which it fails.
namespace Example {

inline void Check(const Common::Error& error) {
    if (error) {
        throw error;
    }
}

/// Keeps the library's client half initialised. TLS connects need a folder for their pins.
class Client : Common::NonCopyable {
public:
    explicit Client(const std::string& pinFolder = {});
    ~Client();
};

/// By single sign-on, as the user of the calling thread.
std::unique_ptr<Binding::AccessPoint> Connect(const std::string& pipe);
/// With the password or the token of the settings. A token is presented for one tenant.
std::unique_ptr<Binding::AccessPoint> Connect(const Corvalux::ConnectSettings& settings,
                                              const std::string& tenant = {});

using WriteFn = std::function<void(Serialization::Serializer& arguments)>;
using ReadFn = std::function<void(Serialization::Deserializer& results)>;

/// A call of one method, ready to be run or started. Either function may be empty.
std::unique_ptr<JobManagement::Job> MakeJob(Binding::AccessPoint& server, Method method, WriteFn write = {},
                                            ReadFn read = {});

/// Each makes its call and waits for the result.
std::u16string Echo(Binding::AccessPoint& server, const std::u16string& text);
std::uint32_t WhoAmI(Binding::AccessPoint& server);

/// The wait comes as a job, since its caller may want to cancel it.
std::unique_ptr<JobManagement::Job> MakeWaitJob(Binding::AccessPoint& server, std::uint32_t milliseconds);

/// Sends a plain message to the echo route and returns the body that comes back. One at a time on a connection.
std::string EchoMessage(Binding::AccessPoint& server, const std::string& body);

/// Lets a thread wait for the end of a job that was started with this as its handler.
class JobWaiter final : public JobManagement::JobHandler {
public:
    /// The job's result.
    Common::Error Wait();

    void OnSuccess() override {}
    void OnFailure(const Common::Error& error) override { result_ = error; }
    void OnFinished() override { finished_.Set(); }

private:
    Common::Error result_;
    Common::Event finished_{/*manualReset=*/true, /*initiallySignalled=*/false};
};

}  // namespace Example
