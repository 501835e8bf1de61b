#include "core/network/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <corvalux/base/guid.h>
#include <corvalux/core/catalog/errors.h>

#include "base/scope_exit.h"
#include "core/network/address.h"
#include "core/network/create_socket.h"
#include "core/network/socket_pipe.h"

namespace Network {
namespace {

namespace Errors = Corvalux::Errors;

constexpr char kPipeFolder[] = "/var/run/";
constexpr mode_t kOwnerAndGroup = 0770;
constexpr mode_t kOwnerOnly = 0700;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr char kDraftSocket[] = "socket";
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

/// Sets errno when the folder is not one that only this user can enter.
bool IsPrivate(const Common::UniqueFd& folder) {
    struct stat status {};
    if (!folder || fstat(folder.Get(), &status) != 0) {
        return false;
    }
    if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Pipe> ConnectToNamedPipe(const std::string& name, std::uint32_t tag,
                                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    const std::string path = PipePath(name);
    Common::UniqueFd socket = CreatePipeSocket(path, 0, Common::Here());
    const auto address = Socket::Address::FromPath(path);
    if (TEMP_FAILURE_RETRY(connect(socket.Get(), address.Get(), address.Length())) != 0) {
        ThrowWithErrno(Errors::SocketConnectFailed, path, Common::Here());
    }
    std::shared_ptr<WaitLimit> limit;
    if (deadline) {
        limit = std::make_shared<WaitLimit>();
        limit->deadline = *deadline;
    }
    std::unique_ptr<Pipe> pipe = MakePipe(std::move(socket), std::move(limit));
    // A failure shows in the caller's next transfer.
    pipe->Write(&tag, sizeof tag);
    return pipe;
}

Common::UniqueFd ListenOnNamedPipe(const std::string& name) {
    const std::string path = PipePath(name);
    const Common::ErrorLocation location = Common::Here("BeginListen");
    Common::UniqueFd socket = CreatePipeSocket(path, SOCK_NONBLOCK, location);
    const std::size_t slash = path.rfind('/');
    const Common::UniqueFd folder(open(slash == 0 ? "/" : path.substr(0, slash).c_str(), kFolderFlags));
    if (!folder) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }

    // bind() makes the socket as the umask allows, and anyone may connect between then and a chmod. So the socket is
    // made in a folder that only this user can enter, gets its mode there, and then takes its name in one step,
    // replacing whatever was at it.
    const std::string draft = ".pipe-" + Common::Guid::New().ToString();
    if (mkdirat(folder.Get(), draft.c_str(), kOwnerOnly) != 0) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }
    const Common::ScopeExit removeDraft([&] { unlinkat(folder.Get(), draft.c_str(), AT_REMOVEDIR); });
    const Common::UniqueFd privateFolder(openat(folder.Get(), draft.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!IsPrivate(privateFolder)) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }
    // Through the descriptor, so that the address fits whatever the length of the path.
    const auto address =
        Socket::Address::FromPath("/proc/self/fd/" + std::to_string(privateFolder.Get()) + "/" + kDraftSocket);
    if (bind(socket.Get(), address.Get(), address.Length()) != 0) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }
    const Common::ScopeExit removeSocket([&] { unlinkat(privateFolder.Get(), kDraftSocket, 0); });
    fchmodat(privateFolder.Get(), kDraftSocket, kOwnerAndGroup, 0);
    if (renameat(privateFolder.Get(), kDraftSocket, folder.Get(), path.c_str() + slash + 1) != 0) {
        ThrowWithErrno(Errors::SocketCreateFailed, path, location);
    }
    if (listen(socket.Get(), kBacklog) != 0) {
        ThrowWithErrno(Errors::SocketListenFailed, path, location);
    }
    return socket;
}

}  // namespace Network
