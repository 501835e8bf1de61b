#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <corvalux/base/bytes.h>
#include <corvalux/base/unique_fd.h>
#include <corvalux/ipc/message/message.h>

#include "core/network/address.h"

namespace Testing {

/// The bytes that carry a message on the wire.
Common::Bytes PacketOf(const Corvalux::Imp::Message& message);

/// The far end of a plain TCP connection, which does only what the test tells it to. Every call blocks, and throws, and
/// so fails the test, if it cannot be done within kPatience. One thread may write while another reads.
class RawPeer {
public:
    explicit RawPeer(const Socket::Address& address);
    /// Connects to 127.0.0.1.
    explicit RawPeer(std::uint16_t port) : RawPeer(Socket::Address::LoopbackIPv4(port)) {}
    explicit RawPeer(Common::UniqueFd connected);

    int Fd() const { return socket_.Get(); }

    void Write(Common::ByteView bytes);
    void Send(const Corvalux::Imp::Message& message) { Write(PacketOf(message)); }

    Common::Bytes Read(std::size_t count);
    Corvalux::Imp::Message Receive();
    /// Nothing if the connection ends, in whatever way, before the next packet begins.
    std::optional<Corvalux::Imp::Message> ReceiveUnlessEnded();
    /// Whether the connection ends before another byte arrives.
    bool WaitForEnd();

    /// Sends a request and reads up to its "/sys/status", whose result it returns. What the handler sent in between is
    /// appended to `replies`, unless that is null.
    Common::Error Call(const Corvalux::Imp::Message& request, std::vector<Corvalux::Imp::Message>* replies = nullptr);

    /// Ends the stream in good order, but can still read.
    void EndOutput();
    void Close() { socket_.Reset(); }
    /// Closes with a reset, as a peer that was killed may.
    void Reset();

private:
    Common::UniqueFd socket_;
};

/// Listens on a free port, for tests that play the server.
class RawListener {
public:
    explicit RawListener(const Socket::Address& address = Socket::Address::LoopbackIPv4(0));

    const Socket::Address& Address() const { return address_; }
    std::uint16_t Port() const { return address_.GetPort(); }

    RawPeer Accept();

private:
    Common::UniqueFd socket_;
    Socket::Address address_;
};

}  // namespace Testing
