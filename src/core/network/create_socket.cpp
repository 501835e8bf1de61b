#include "core/network/create_socket.h"

#include <sys/socket.h>

#include <corvalux/platform/linux_support.h>

namespace Socket {

Common::UniqueFd CreateSocket(int domain, int type, int protocol) {
    LinuxEx::NetDHCPInit(true, true);
    return Common::UniqueFd(socket(domain, type | SOCK_CLOEXEC, protocol));
}

}  // namespace Socket
