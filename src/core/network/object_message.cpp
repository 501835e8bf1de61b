#include "core/network/object_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <corvalux/base/numbers.h>

#include "base/little_endian.h"

namespace Network {
namespace {

// The user as whom the kernel reports somebody whom it cannot name.
uid_t OverflowUser() {
    constexpr uid_t kUsualOverflowUser = 65534;
    const Common::UniqueFd setting(open("/proc/sys/kernel/overflowuid", O_RDONLY | O_CLOEXEC));
    char text[16] = {};
    return setting && read(setting.Get(), text, sizeof text - 1) > 0 ? Common::StrToUInt32(text) : kUsualOverflowUser;
}

// For a byte that was sent without credentials, the kernel makes some up. The process alone does not give them away:
// it is also 0 for an honest sender in another PID namespace.
bool IsMadeUp(const cmsghdr& message) {
    if (message.cmsg_type != SCM_CREDENTIALS) {
        return false;
    }
    if (message.cmsg_len != CMSG_LEN(sizeof(ucred))) {
        return true;
    }
    const auto credentials = Common::Load<ucred>(CMSG_DATA(&message));
    return credentials.pid == 0 && credentials.uid == OverflowUser();
}

void CloseDescriptors(const cmsghdr& message) {
    if (message.cmsg_level != SOL_SOCKET || message.cmsg_type != SCM_RIGHTS) {
        return;
    }
    for (std::size_t offset = 0; CMSG_LEN(offset + sizeof(int)) <= message.cmsg_len; offset += sizeof(int)) {
        Common::SafeClose(Common::Load<int>(CMSG_DATA(&message) + offset));
    }
}

}  // namespace

ObjectMessage::ObjectMessage(PipeObject type, std::size_t size)
    : controlType_(type == PipeObject::Credentials ? SCM_CREDENTIALS : SCM_RIGHTS),
      size_(size),
      control_(CMSG_SPACE(size)) {
    header_.msg_iov = &data_;
    header_.msg_iovlen = 1;
    header_.msg_control = control_.data();
    header_.msg_controllen = control_.size();
}

void ObjectMessage::Store(const void* object) {
    cmsghdr* message = CMSG_FIRSTHDR(&header_);
    message->cmsg_level = SOL_SOCKET;
    message->cmsg_type = controlType_;
    message->cmsg_len = CMSG_LEN(size_);
    std::memcpy(CMSG_DATA(message), object, size_);
}

bool ObjectMessage::Extract(void* object) {
    bool found = false;
    for (cmsghdr* message = CMSG_FIRSTHDR(&header_); message; message = CMSG_NXTHDR(&header_, message)) {
        if (!found && message->cmsg_level == SOL_SOCKET && message->cmsg_type == controlType_ &&
            message->cmsg_len == CMSG_LEN(size_) && !IsMadeUp(*message)) {
            std::memcpy(object, CMSG_DATA(message), size_);
            found = true;
        } else {
            CloseDescriptors(*message);
        }
    }
    return found;
}

}  // namespace Network
