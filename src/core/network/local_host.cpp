#include <unistd.h>

#include <corvalux/base/text.h>
#include <corvalux/core/file/name_codec.h>
#include <corvalux/core/network/local_host.h>

#include "core/network/locality.h"
#include "core/network/resolve.h"

namespace Network {

bool IsLocalHost(std::u16string_view host) {
    if (host.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    const std::string name = Common::Utf16ToUtf8(host);
    // A lookup without hints asks the kernel for its interfaces first, which the usual case can do without.
    return Socket::Address::FromNumeric(name).IsLoopback() || Socket::IsLocalAddress(Socket::Resolve(name));
}

std::u16string GetLocalHostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? NativeToUnicode(name) : std::u16string();
}

}  // namespace Network
