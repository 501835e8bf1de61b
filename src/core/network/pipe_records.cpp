#include "core/network/pipe_records.h"

#include <cerrno>

#include <corvalux/core/catalog/errors.h>

namespace Network {

using Corvalux::Errors::SocketReceiveFailed;
using Corvalux::Errors::SocketSendFailed;

void SendOverNamedPipe(Pipe& pipe, Common::ByteView record) {
    const auto size = static_cast<std::uint32_t>(record.size());
    if (size != record.size() || !pipe.Write(&size, sizeof size) || !pipe.Write(record.data(), size)) {
        throw Common::Error(SocketSendFailed.code, Common::Here());
    }
}

void ReceiveOverNamedPipe(Pipe& pipe, Common::Bytes& record) {
    std::uint32_t size = 0;
    // The peer chose this length: check it before allocating.
    if (pipe.Read(&size, sizeof size) == 0 || size > kMaxPipeRecordSize) {
        throw Common::Error(SocketReceiveFailed.code, Common::Here());
    }
    record.resize(size);
    if (pipe.Read(record.data(), size) != size) {
        throw Common::Error(SocketReceiveFailed.code, Common::Here());
    }
}

void SendOverNamedPipe(Pipe& pipe, const ucred& credentials) {
    if (!pipe.SendObject(PipeObject::Credentials, &credentials, sizeof credentials)) {
        const int cause = errno;
        throw SocketSendFailed(Common::Here()).WithErrno(cause);
    }
}

void ReceiveOverNamedPipe(Pipe& pipe, ucred& credentials) {
    if (!pipe.ReceiveObject(PipeObject::Credentials, &credentials, sizeof credentials)) {
        const int cause = errno;
        throw SocketReceiveFailed(Common::Here()).WithErrno(cause);
    }
}

}  // namespace Network
