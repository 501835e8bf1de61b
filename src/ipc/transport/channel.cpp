/*
 * Moves one socket's bytes in both directions, plain or through TLS, and tells the poller what to
 * wait for. A channel goes from Idle through Connecting and Handshaking to Open, skipping the
 * stages it does not need, and ends in Ended. Fired watches are consumed by Establish, the reads
 * and Flush; Settle then works out from the state they leave what to watch next, so it belongs at
 * the end of a step. Read and write failures are kept apart, so that input can outlive a broken
 * output.
 */
#include "ipc/transport/channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/packet_writer.h"
#include "ipc/transport/socket_error.h"

namespace Corvalux::Libevent {

namespace {

/// Enough for hundreds of small packets in one read, and little of a large one that would then be copied.
constexpr std::size_t kReadAheadSize = 32 * 1024;

}  // namespace

Channel::Channel(Poller& poller, Watcher& watcher, Common::UniqueFd socket, SslContext ssl)
    : tcp_(std::move(socket)),
      tls_(ssl.IsNull() ? nullptr : std::make_unique<TlsStream>(tcp_, std::move(ssl))),
      readable_(poller, watcher, Watch::Condition::Readable),
      writable_(poller, watcher, Watch::Condition::Writable),
      deadline_(poller, watcher, Watch::Condition::Elapsed) {}

Common::Error Channel::Activate() {
    // A socket that is there from the start was accepted; without one the channel has yet to
    // connect. This also decides the TLS role.
    const bool accepted = tcp_.Fd() >= 0;
    if (tls_) {
        if (Common::Error error = tls_->Start(accepted ? TlsStream::Role::Server : TlsStream::Role::Client)) {
            return error;
        }
    }
    if (accepted) {
        OnTcpConnected();
    }
    return Common::Success;
}

int Channel::StartConnect(const Socket::Address& address, std::uint32_t timeoutMs) {
    // Any phase but Idle gives EISCONN, even Ended: a channel connects once.
    if (phase_ != Phase::Idle) {
        return EISCONN;
    }
    // One deadline covers both the connect and the TLS handshake, and runs until Open resets it.
    if (timeoutMs != 0 && !deadline_.StartTimer(timeoutMs)) {
        return ENOMEM;
    }
    if (const int errnum = tcp_.StartConnect(address)) {
        deadline_.Reset();
        return errnum;
    }
    phase_ = Phase::Connecting;
    return 0;
}

Common::Error Channel::Establish() {
    if (!IsEstablishing()) {
        return Common::Success;
    }
    // Taken on a line of its own, so that the short circuit below cannot leave the flag set.
    const bool readable = readable_.TakeFired();
    const bool ready = writable_.TakeFired() || readable;
    if (ready && phase_ == Phase::Connecting) {
        if (Common::Error error = tcp_.FinishConnect()) {
            return error;
        }
        OnTcpConnected();
    }
    // Not an else: when the connect has just finished, the handshake starts in the same step,
    // because a TLS client speaks first.
    if (ready && phase_ == Phase::Handshaking) {
        if (Common::Error error = tls_->Handshake()) {
            return error;
        }
        if (tls_->IsEstablished()) {
            Open();
        }
    }
    // Tested last, after Open may have reset the deadline, so a connection completed in the step
    // in which its time runs out still counts.
    return deadline_.HasFired() ? Errors::EventProcessingTimeout(Common::Here()) : Common::Success;
}

void Channel::OnTcpConnected() {
    if (tls_) {
        phase_ = Phase::Handshaking;
    } else {
        Open();
    }
}

void Channel::Open() {
    phase_ = Phase::Open;
    deadline_.Reset();
}

void Channel::AbandonEstablishing() {
    if (!IsOpen()) {
        phase_ = Phase::Ended;
        deadline_.Reset();
    }
}

bool Channel::Fill(std::span<Imp::BufferRef> buffers) {
    // MoveInto serves the buffers from what was read ahead and gives the one that still lacks
    // bytes, or null when all are full.
    Imp::BufferRef* const target = input_.MoveInto(buffers);
    if (target == nullptr) {
        return true;
    }
    // Only a read that found something can have filled the rest.
    return ReadSocket(target) && input_.MoveInto(buffers) == nullptr;
}

Common::Error Channel::LookForEnd() {
    // Bytes already read hide the end of the stream, which is reported only when they have been
    // used up.
    if (input_.IsEmpty()) {
        ReadSocket(nullptr);
    }
    return input_.IsEmpty() ? inputEnd_ : Common::Success;
}

bool Channel::InputEndedInOrder() const {
    return inputEnd_.Code() == Errors::PeerDisconnected.code && !writeFailure_;
}

// The bytes that `target` waits for go straight into it, and only those that follow pass through `input_`.
bool Channel::ReadSocket(Imp::BufferRef* target) {
    if (inputEnd_ || !readable_.TakeFired()) {
        return false;
    }
    std::array<std::uint8_t, kReadAheadSize> ahead;
    std::array<iovec, 2> pieces{{{ahead.data(), 0}, {ahead.data(), ahead.size()}}};
    if (target != nullptr) {
        pieces[0] = {target->data.get() + target->size, target->capacity - target->size};
    }
    const Transfer transfer = Bytes().Read(pieces);
    // If the target lacks 1000 bytes and 1500 arrive, 1000 have gone straight into it and 500 are
    // kept for later. Without a target the first piece is empty and all 1500 are kept.
    const std::size_t direct = std::min(transfer.bytes, pieces[0].iov_len);
    if (target != nullptr) {
        target->size += static_cast<std::uint32_t>(direct);
    }
    // Both callers come here only with `input_` used up, so there is nothing in it to lose.
    input_.Assign({ahead.data(), transfer.bytes - direct});

    // The system tells of a reset only once, so after a write has heard of it a read finds a mere end of stream.
    inputEnd_ = writeFailure_ && (transfer.error || transfer.bytes == 0) ? writeFailure_ : transfer.error;
    return transfer.bytes > 0;
}

Common::Error Channel::Append(std::span<const Imp::BufferRef> buffers, bool borrowed) {
    if (!writeFailure_) {
        output_.Append(buffers, borrowed);
    }
    return writeFailure_;
}

Common::Error Channel::AppendPacket(const Ipc_ImpMessage& record) {
    if (!writeFailure_) {
        Imp::WritePacket(output_, record);
    }
    return writeFailure_;
}

Common::Error Channel::AppendBytes(Common::ByteView bytes) {
    if (!writeFailure_) {
        output_.Gather(bytes);
    }
    return writeFailure_;
}

void Channel::Flush() {
    if (writable_.TakeFired()) {
        blocked_ = false;
    }
    if (blocked_ || output_.IsEmpty()) {
        return;
    }
    writeFailure_ = output_.WriteTo(Bytes());
    // Output that can no longer be sent is dropped, so that blocked_ does not wait for a socket
    // that is broken.
    if (writeFailure_) {
        output_.Clear();
    }
    // Whatever the socket did not take waits for the next writable event; until then Flush does
    // not try again.
    blocked_ = !output_.IsEmpty();
}

void Channel::StartDraining(std::uint32_t timeoutMs) {
    // If the timer cannot start, draining_ stays false and IsDrained is true at once, which is
    // better than a wait without a limit.
    if (IsOpen() && !draining_ && deadline_.StartTimer(timeoutMs)) {
        draining_ = true;
        tcp_.WritableOnlyWhenSent();
    }
}

bool Channel::IsDrained() const {
    // An empty `output_` only means that the system has taken the bytes, so a writable event is
    // awaited as well.
    return !draining_ || deadline_.HasFired() || writeFailure_ || (output_.IsEmpty() && writable_.HasFired());
}

Common::Error Channel::Settle() {
    bool wantsToRead = false;
    bool wantsToWrite = false;
    if (phase_ == Phase::Connecting) {
        wantsToWrite = true;
    } else if (phase_ == Phase::Handshaking) {
        // The handshake waits for one direction at a time, whichever TLS needs next.
        wantsToWrite = tls_->WantsToWrite();
        wantsToRead = !wantsToWrite;
    } else if (phase_ == Phase::Open) {
        // Comes first because it sets blocked_ and writeFailure_, on which the choices below rest.
        Flush();
        wantsToWrite = blocked_ || draining_;
        // Input that nobody wanted in this step would end every poll at once. The flag stays set until somebody does.
        wantsToRead = !inputEnd_ && !readable_.HasFired();
        // A failed write does not end the input: what the peer sent before it went is still delivered.
        if (wantsToRead && (writeFailure_ || Bytes().HoldsInput())) {
            // Input held above the socket would not make it readable again, and after a failed
            // write a read has to find the end, so the event is raised by hand.
            readable_.Fire();
        }
    }
    if (!readable_.SetEnabled(tcp_.Fd(), wantsToRead) || !writable_.SetEnabled(tcp_.Fd(), wantsToWrite)) {
        return SocketError(errno, Common::Here());
    }
    return Common::Success;
}

void Channel::Close() {
    if (IsOpen()) {
        // Forces one last attempt to send while TLS and the socket still exist; what is not taken
        // now is lost.
        blocked_ = false;
        Flush();
    }
    phase_ = Phase::Ended;
    // The watches go before the descriptor is closed, since its number may be reused at once. The
    // TLS stream goes before the socket that it was built on.
    readable_.Reset();
    writable_.Reset();
    deadline_.Reset();
    tls_.reset();
    tcp_.Close();
}

}  // namespace Corvalux::Libevent
