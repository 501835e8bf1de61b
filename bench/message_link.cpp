/*
 * Sends a borrowed request over one connection and checks its answer in two steps: a reply must
 * carry the end of the request, and the status after it ends the exchange. The first requests go
 * out from the caller's thread. Each status then sends the next one, until `again` refuses and the
 * last status wakes the caller.
 */
#include "message_link.h"

#include <utility>

#include "host/client.h"
#include "meter.h"
#include "server_process.h"

namespace Bench {

using Corvalux::Imp::DoneFn;
using Corvalux::Imp::Message;
using Corvalux::Imp::SendFn;

MessageLink::MessageLink(const Corvalux::ConnectSettings& settings, std::string_view request)
    : request_(request), server_(Example::Connect(settings)) {
    Require(messenger_->setRoute(kReplyRoute, [this](const Message& reply, const SendFn&, const DoneFn& done) {
        OnReply(reply);
        done(Common::Success);
    }));
}

void MessageLink::Exchange() {
    Stream(1, [] { return false; });
}

void MessageLink::Stream(std::size_t depth, std::function<bool()> again) {
    again_ = std::move(again);
    // Set before the first Send, since a status may arrive while the others are still being sent.
    underWay_ = depth;
    for (std::size_t i = 0; i < depth; ++i) {
        Send();
    }
    idle_.Wait();
}

void MessageLink::Send() {
    Message message(kRequestRoute, server_->GetSessionId());
    message.AddBody(request_);
    messenger_->send(std::move(message), [this](const Common::Error& result) { OnStatus(result); });
}

void MessageLink::OnReply(const Message& reply) {
    const Corvalux::Imp::BufferRef body = Corvalux::FlattenBody(reply.Body());
    Require(Common::AsText(body.View()) == request_.substr(request_.size() - kReplySize), "a reply is wrong.");
    ++repliesWithoutStatus_;
}

void MessageLink::OnStatus(const Common::Error& result) {
    Require(result);
    Require(repliesWithoutStatus_ > 0, "a reply is missing.");
    --repliesWithoutStatus_;
    // A new exchange takes the place of the ended one, so underWay_ falls only on a refusal. At
    // depth 4, the fourth refusal sets idle_.
    if (again_()) {
        Send();
    } else if (--underWay_ == 0) {
        idle_.Set();
    }
}

}  // namespace Bench
