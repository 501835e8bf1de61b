#include "ipc/message/record.h"

#include <cstring>

#include "base/unique_guid.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

Ipc_ImpMessage* NewRecord(std::string_view route, const Common::Guid& session) {
    return new Ipc_ImpMessage{Concatenate(Common::NewUniqueGuid(), session, Common::AsBytes(route))};
}

Message NewMessage(std::string_view route, const Common::Guid& session, BufferRef body) {
    Message message = NewMessage(route, session);
    message.Get()->body.push_back(std::move(body));
    return message;
}

bool IsRoutedTo(const Ipc_ImpMessage* record, std::string_view prefix) {
    const std::string_view route = RouteOf(record);
    return !prefix.empty() && route.size() >= prefix.size() &&
           std::strncmp(prefix.data(), route.data(), prefix.size()) == 0;
}

}  // namespace Corvalux::Imp
