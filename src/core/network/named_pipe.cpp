#include "core/network/named_pipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <corvalux/core/catalog/errors.h>

#include "core/network/address.h"
#include "core/network/create_socket.h"
#include "core/network/socket_pipe.h"

namespace Network {
namespace {

namespace Errors = Corvalux::Errors;

constexpr char kPipeFolder[] = "/var/run/";
constexpr mode_t kOwnerAndGroup = 0770;
constexpr int kBacklog = 4096;

std::string PipePath(const std::string& name) {
    return name.starts_with('/') ? name : kPipeFolder + name;
}

Common::Error PipeError(const Errors::Entry& entry, const std::string& path, const Common::ErrorLocation& location) {
    return {entry.code, entry.Text(), {{"pipeName", path}}, location};
}

[[noreturn]] void ThrowWithErrno(const Errors::Entry& entry, const std::string& path,
                                 const Common::ErrorLocation& location) {
    const int cause = errno;
    throw PipeError(entry, path, location).WithErrno(cause);
}

Common::UniqueFd CreatePipeSocket(const std::string& path, int flags, const Common::ErrorLocation& location) {
    if (path.size() > Socket::Address::kMaxPathLength) {
        throw PipeError(Errors::SocketCreateFailed, path, location);
    }
    Common::UniqueFd socket = Socket::CreateSocket(AF_UNIX, SOCK_STREAM | flags, 0);
    if (!socket) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }
    return socket;
}

}  // namespace

std::unique_ptr<Pipe> ConnectToNamedPipe(const std::string& name, std::uint32_t tag) {
    const std::string path = PipePath(name);
    Common::UniqueFd socket = CreatePipeSocket(path, 0, Common::Here());
    const auto address = Socket::Address::FromPath(path);
    if (TEMP_FAILURE_RETRY(connect(socket.Get(), address.Get(), address.Length())) != 0) {
        ThrowWithErrno(Errors::SocketConnectFailed, path, Common::Here());
    }
    std::unique_ptr<Pipe> pipe = MakePipe(std::move(socket));
    // A failure shows in the caller's next transfer.
    pipe->Write(&tag, sizeof tag);
    return pipe;
}

Common::UniqueFd ListenOnNamedPipe(const std::string& name) {
    const std::string path = PipePath(name);
    Common::UniqueFd socket = CreatePipeSocket(path, SOCK_NONBLOCK, Common::Here("BeginListen"));
    const auto address = Socket::Address::FromPath(path);
    unlink(path.c_str());
    if (bind(socket.Get(), address.Get(), address.Length()) != 0) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, Common::Here("BeginListen"));
    }
    // Nobody can connect before listen(), so the mode that bind() gave the file lets nobody in.
    chmod(path.c_str(), kOwnerAndGroup);
    if (listen(socket.Get(), kBacklog) != 0) {
        ThrowWithErrno(Errors::SocketListenFailed, path, Common::Here("BeginListen"));
    }
    return socket;
}

}  // namespace Network
