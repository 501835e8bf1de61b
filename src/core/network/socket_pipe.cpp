#include "core/network/socket_pipe.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <corvalux/base/safe_assert.h>

#include "base/scope_exit.h"
#include "core/network/object_message.h"

namespace Network {
namespace {

// All blocking happens in the stoppers' wait, where it can be ended.
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
constexpr int kReceiveFlags = MSG_DONTWAIT | MSG_CMSG_CLOEXEC;

bool Refuse(int reason) {
    errno = reason;
    return false;
}

bool IsObject(PipeObject type, const void* objData, std::size_t objSize) {
    SAFE_ASSERT(objData && objSize);
    if (type < PipeObject::Descriptors || type > PipeObject::DescriptorsAlternative) {
        SAFE_ASSERT(!"Invalid object type.");
        return false;
    }
    return objData && objSize;
}

class PipeImpl final : public Pipe {
public:
    PipeImpl(Common::UniqueFd socket, std::shared_ptr<const WaitLimit> limit)
        : socket_(std::move(socket)), stoppers_(std::move(limit)) {}

    ~PipeImpl() override {
        // Closing alone would not end the connection while a forked child holds the socket too.
        if (socket_) {
            shutdown(socket_.Get(), SHUT_RDWR);
        }
    }

    bool Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const char*>(data);
        return data && !closed_ && TransferAll(WaitMode::Write, size, [&](std::size_t done) {
                   return send(socket_.Get(), bytes + done, size - done, kSendFlags);
               });
    }

    std::size_t Read(void* data, std::size_t size) override {
        // With no room for control messages, the kernel closes any descriptors that come along.
        auto* bytes = static_cast<char*>(data);
        const auto receive = [&](std::size_t done) {
            return recv(socket_.Get(), bytes + done, size - done, kReceiveFlags);
        };
        return data && TransferAll(WaitMode::Read, size, receive) ? size : 0;
    }

    bool SendObject(PipeObject type, const void* data, std::size_t size) override {
        if (!IsObject(type, data, size)) {
            return Refuse(EINVAL);
        }
        if (closed_) {
            return Refuse(EPIPE);
        }
        ObjectMessage message(type, size);
        message.Store(data);
        const auto send = [&](std::size_t) { return sendmsg(socket_.Get(), message.Header(), kSendFlags); };
        std::uint8_t acknowledgement = 0;
        return TransferAll(WaitMode::Write, 1, send) &&
               (type == PipeObject::Credentials || Read(&acknowledgement, sizeof acknowledgement) != 0);
    }

    bool ReceiveObject(PipeObject type, void* data, std::size_t size) override {
        if (!IsObject(type, data, size)) {
            return Refuse(EINVAL);
        }
        ObjectMessage message(type, size);
        const auto receive = [&](std::size_t) { return ReceiveMessage(type, message); };
        if (!TransferAll(WaitMode::Read, 1, receive)) {
            return false;
        }
        const bool found = message.Extract(data);
        if (type != PipeObject::Credentials) {
            const std::uint8_t acknowledgement = 0;
            Write(&acknowledgement, sizeof acknowledgement);
        } else if (found && !IsConnectingAccount(data, size)) {
            stoppers_.Break();
            return Refuse(EPERM);
        }
        return found || Refuse(EBADMSG);
    }

    void Stop() override { stoppers_.Stop(); }

    void Close() override {
        if (!closed_.exchange(true)) {
            Stop();
        }
    }

    SocketDescriptor DetachSocket() override { return std::move(socket_); }

private:
    // Repeats a system call, which is told how many bytes are done, until all are.
    template <typename Call>
    bool TransferAll(WaitMode mode, std::size_t size, Call call) {
        if (size == 0 || !socket_) {
            return Refuse(size == 0 ? EINVAL : EBADF);
        }
        for (std::size_t done = 0; done < size;) {
            if (!stoppers_.Wait(socket_.Get(), mode)) {
                return false;
            }
            const ssize_t count = call(done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
            } else if (const int reason = count == 0 ? ECONNRESET : errno; reason != EINTR && reason != EAGAIN) {
                stoppers_.Break();
                return Refuse(reason);
            }
        }
        return true;
    }

    // While credentials are asked for, the kernel also adds them to whatever the peer sends. So they are asked for
    // only now, when the byte has arrived.
    ssize_t ReceiveMessage(PipeObject type, ObjectMessage& message) {
        PassCredentials(type == PipeObject::Credentials);
        const Common::ScopeExit reset([this] { PassCredentials(false); });
        return recvmsg(socket_.Get(), message.Header(), kReceiveFlags);
    }

    // The kernel checks credentials against the privileges of whoever sends them, and a connected socket can be handed
    // to a process that may claim anyone. The account that connected was fixed at connect(); it is the only one that
    // may speak here.
    bool IsConnectingAccount(const void* data, std::size_t size) const {
        ucred claimed = {};
        if (size != sizeof claimed) {
            return false;
        }
        std::memcpy(&claimed, data, size);
        ucred connected = {};
        socklen_t length = sizeof connected;
        return getsockopt(socket_.Get(), SOL_SOCKET, SO_PEERCRED, &connected, &length) == 0 &&
               length == sizeof connected && connected.uid == claimed.uid && connected.gid == claimed.gid;
    }

    void PassCredentials(int enabled) { setsockopt(socket_.Get(), SOL_SOCKET, SO_PASSCRED, &enabled, sizeof enabled); }

    std::atomic<bool> closed_ = false;
    Common::UniqueFd socket_;
    SocketStopperPair stoppers_;
};

}  // namespace

std::unique_ptr<Pipe> MakePipe(Common::UniqueFd socket, std::shared_ptr<const WaitLimit> limit) {
    return std::make_unique<PipeImpl>(std::move(socket), std::move(limit));
}

}  // namespace Network
