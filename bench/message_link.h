#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include <corvalux/base/event.h>
#include <corvalux/corvalux.h>

namespace Bench {

/// A logged-in connection on which one request is sent again and again as a plain message. Each message gets a copy of
/// the request's bytes. An exchange ends with the server's status, and fails unless the right reply has come before.
class MessageLink : Common::NonCopyable {
public:
    /// `request` is borrowed, and has at least kReplySize bytes.
    MessageLink(const Corvalux::ConnectSettings& settings, std::string_view request);

    /// Sends from this thread and waits.
    void Exchange();

    /// Keeps `depth` exchanges under way. `again` runs on the loop thread at the end of each, and says whether to
    /// start another from there. Returns when none is left.
    void Stream(std::size_t depth, std::function<bool()> again);

private:
    void Send();
    void OnReply(const Corvalux::Imp::Message& reply);
    void OnStatus(const Common::Error& result);

    const std::string_view request_;
    std::function<bool()> again_;
    std::size_t underWay_ = 0;
    std::size_t repliesWithoutStatus_ = 0;
    Common::Event idle_{/*manualReset=*/false, /*initiallySignalled=*/false};
    const std::unique_ptr<Binding::AccessPoint> server_;
    const std::shared_ptr<Corvalux::Imp::ProactiveMessenger> messenger_ = server_->GetMessenger();
};

}  // namespace Bench
