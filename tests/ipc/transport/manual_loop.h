#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <corvalux/core/catalog/errors.h>

#include "ipc/transport/io_base.h"
#include "support/errors.h"
#include "support/raw_peer.h"

namespace Corvalux::Libevent {

/// A completion or an event that a test has heard.
struct Heard {
    std::string what;
    std::uint32_t code = 0;

    friend bool operator==(const Heard&, const Heard&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Heard& heard) {
        return out << heard.what << ":0x" << std::hex << heard.code;
    }
};
using History = std::vector<Heard>;

/// An IoBase whose steps the test's own thread takes, so that the order of everything is certain.
class ManualLoop {
public:
    ManualLoop() = default;
    ~ManualLoop() { StopLoop(); }

    /// Stops the loop and takes its last steps, whose callbacks may still write into the test's state.
    void StopLoop() {
        if (io.IsStopped()) {
            return;
        }
        io.Stop({});
        while (!io.IsStopped()) {
            io.Dispatch();
        }
    }

    Imp::DoneFn Note(std::string what) {
        return [this, what](const Common::Error& error) { Hear(what, error); };
    }

    SocketEventFn NoteEvents(std::string prefix = {}) {
        return [this, prefix](std::uint64_t, NodeId, SockEvt event, const Common::Error& error) {
            Hear(prefix + (event == SockEvt::Connected ? "Connected" : "Closed"), error);
        };
    }

    template <typename Condition>
    void RunUntil(Condition condition) {
        while (!condition()) {
            io.Dispatch();
        }
    }

    /// Steps until `what` has been heard, and hands over all that was heard so far.
    History RunUntilHeard(const std::string& what) {
        RunUntil([&] { return HasHeard(what); });
        return std::exchange(history, {});
    }

    /// Takes one step, even if there is nothing to do.
    void Step() {
        io.FreeNode(io.AddSocket(0, {}, {}));
        io.Dispatch();
    }

    bool HasHeard(const std::string& what) const {
        return std::any_of(history.begin(), history.end(), [&](const Heard& heard) { return heard.what == what; });
    }

    /// Listens on a free port. The last socket that it accepted is `accepted`, and its events have the prefix "peer".
    Socket::Address Listen(SslContext ssl = {}) {
        const ListenCallback callbacks{[this] { return std::pair(std::uint64_t{1}, NoteEvents("peer")); },
                                       [this](std::uint64_t, IoBase*, NodeId node) { accepted = node; }};
        Socket::Address bound;
        listener = io.AddListener(Socket::Address::LoopbackIPv4(0), &bound, ssl, callbacks, Note("listen"));
        EXPECT_EQ(RunUntilHeard("listen"), (History{{"listen"}}));
        return bound;
    }

    /// Starts an outgoing connection, whose completion is heard as "connect".
    NodeId Connect(const Socket::Address& address, SslContext ssl = {}, std::uint32_t timeoutMs = 0) {
        const NodeId node = io.AddSocket(1, {}, NoteEvents(), ssl);
        io.Connect(node, timeoutMs, Note("connect"), address);
        return node;
    }

    History history;
    Common::Error lastFailure;
    NodeId listener = 0;
    NodeId accepted = 0;
    std::atomic<NodeId> nodeIds = 0;
    IoBase io{&nodeIds};

private:
    void Hear(const std::string& what, const Common::Error& error) {
        history.push_back({what, error.Code()});
        if (error) {
            lastFailure = error;
        }
    }
};

inline Imp::BufferList Text(std::string_view text) {
    return {Imp::BufferRef::Copy(Common::AsBytes(text))};
}

inline Imp::BufferList Room(std::size_t size) {
    return {Imp::BufferRef::Allocate(size)};
}

inline std::string TextOf(const Imp::BufferList& buffers) {
    return std::string(Common::AsText(FlattenBody(buffers).View()));
}

/// Bytes in which a piece that is lost, doubled or moved shows.
inline std::string Pattern(std::size_t size) {
    std::string text;
    for (std::size_t number = 0; text.size() < size; ++number) {
        text += std::to_string(number) + " bottles of sparkling water stand on the wall, ";
    }
    text.resize(size);
    return text;
}

inline constexpr std::size_t kMiB = 1024 * 1024;

}  // namespace Corvalux::Libevent
