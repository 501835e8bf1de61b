#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <corvalux/base/non_copyable.h>

#include "core/network/pipe.h"

namespace Network {

/// One data byte with a control message that holds an object, laid out for sendmsg() and recvmsg().
class ObjectMessage : Common::NonCopyable {
public:
    /// An empty message with room for an object of this type and size.
    ObjectMessage(PipeObject type, std::size_t size);

    msghdr* Header() { return &header_; }

    /// Puts the object in, before sending.
    void Store(const void* object);

    /// Takes the object out, after receiving. False if anything else arrived, whose descriptors are then closed.
    bool Extract(void* object);

private:
    const int controlType_;
    const std::size_t size_;
    std::uint8_t byte_ = 0;
    iovec data_{&byte_, sizeof byte_};
    std::vector<std::uint8_t> control_;
    msghdr header_{};
};

}  // namespace Network
