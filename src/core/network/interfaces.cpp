#include "core/network/interfaces.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <unistd.h>

#include <cerrno>

#include "core/network/create_socket.h"
#include "core/network/netlink_dump.h"

namespace Socket {
namespace {

constexpr std::size_t kDatagramSize = 4096;

struct DumpRequest {
    nlmsghdr header;
    std::uint8_t family;
    std::uint8_t padding[3];
};

bool RequestDump(int socket, std::uint16_t type, std::uint32_t sequence) {
    const DumpRequest request{{sizeof request, type, NLM_F_REQUEST | NLM_F_DUMP, sequence, 0}, AF_PACKET, {}};
    return send(socket, &request, sizeof request, 0) == sizeof request;
}

template <typename Read>
bool ReceiveDump(int socket, Read read) {
    DumpState state = DumpState::Continues;
    while (state == DumpState::Continues) {
        std::uint8_t datagram[kDatagramSize];
        const ssize_t size = TEMP_FAILURE_RETRY(recv(socket, datagram, sizeof datagram, 0));
        if (size <= 0) {
            return size == 0;
        }
        state = read(Common::ByteView{datagram, static_cast<std::size_t>(size)});
    }
    return state == DumpState::Done;
}

Common::UniqueFd OpenRoutingSocket() {
    Common::UniqueFd socket = CreateSocket(AF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (socket && bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        socket.Reset();
    }
    return socket;
}

}  // namespace

bool EnumInterfaces(std::vector<Interface>& interfaces, int family) {
    interfaces.clear();
    const Common::UniqueFd socket = OpenRoutingSocket();
    const auto read = [&](Common::ByteView datagram) { return ReadNetlinkDump(datagram, family, interfaces); };
    return socket && RequestDump(socket.Get(), RTM_GETLINK, 1) && ReceiveDump(socket.Get(), read) &&
           RequestDump(socket.Get(), RTM_GETADDR, 2) && ReceiveDump(socket.Get(), read);
}

bool EnumAddresses(AddressList& addresses) {
    addresses.clear();
    const Common::UniqueFd socket = OpenRoutingSocket();
    return socket && RequestDump(socket.Get(), RTM_GETADDR, 1) &&
           ReceiveDump(socket.Get(), [&](Common::ByteView datagram) { return ReadAddressDump(datagram, addresses); });
}

}  // namespace Socket
