#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <corvalux/base/unique_fd.h>

namespace Network {

/// The owner of a socket that was taken out of a pipe.
using SocketDescriptor = Common::UniqueFd;

/// What an object message carries beside the byte stream.
enum class PipeObject : int {
    Descriptors = 1,             ///< An array of open descriptors. The sender waits until they have arrived.
    Credentials = 2,             ///< A struct ucred, which the kernel checks against the sender.
    DescriptorsAlternative = 3,  ///< The same as Descriptors.
};

/// One end of a connection between two processes of this machine. Destroying it closes the connection.
///
/// Every transfer blocks until it is done, fails or is stopped. One thread may read while another writes, and any
/// thread may call Stop and Close. Once a transfer has failed for any reason but a stop, nothing more can be written.
class Pipe {
public:
    virtual ~Pipe() = default;

    /// Sends exactly `size` bytes. Writing no bytes is a failure.
    virtual bool Write(const void* data, std::size_t size) = 0;

    /// On failure errno tells why.
    virtual bool SendObject(PipeObject type, const void* data, std::size_t size) = 0;

    /// Receives exactly `size` bytes and returns `size`, or else 0.
    virtual std::size_t Read(void* data, std::size_t size) = 0;

    /// Receives an object of exactly this type and size; received descriptors become the caller's. Whatever else
    /// arrives is refused, and its descriptors are closed. Credentials that name another user or group than the
    /// process that connected are refused with EPERM, whoever sent them, and nothing more can be written. On failure
    /// errno tells why.
    virtual bool ReceiveObject(PipeObject type, void* data, std::size_t size) = 0;

    /// Makes one read and one write fail: those that are blocked, or else the next ones. The pipe stays usable.
    virtual void Stop() = 0;

    /// Stops, and refuses all further writes.
    virtual void Close() = 0;

    /// Hands the socket over, after which every transfer fails. No transfer may be running.
    virtual SocketDescriptor DetachSocket() = 0;
};

/// The tag with which a client has to introduce itself to a listener.
inline constexpr std::uint32_t kPipeConnectionTag = 2;

/// Connects to a listener and sends it `tag`. A name that does not start with '/' lies under /var/run. With a
/// deadline, every transfer on the pipe fails, with ETIMEDOUT, once it has passed.
/// Throws a Common::Error whose field "pipeName" holds the path.
std::unique_ptr<Pipe> ConnectToNamedPipe(const std::string& name, std::uint32_t tag,
                                         std::optional<std::chrono::steady_clock::time_point> deadline = {});

}  // namespace Network
