#include "ipc/message/record.h"

#include <cstring>
#include <new>

#include "base/unique_guid.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

namespace {

constexpr std::size_t kRecordAlignment = alignof(Ipc_ImpMessage);
constexpr std::size_t kRecordRoom =
    (sizeof(Ipc_ImpMessage) + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;

}  // namespace

std::size_t RecordBlockSize(std::size_t length) {
    return kRecordAlignment - 1 + kRecordRoom + length;
}

BufferRef BytesAfterRecord(const BufferRef& block, std::uint32_t length) {
    void* start = block.data.get();
    std::size_t space = block.capacity;
    std::align(kRecordAlignment, kRecordRoom, start, space);
    std::uint8_t* const bytes = static_cast<std::uint8_t*>(start) + kRecordRoom;
    return {std::shared_ptr<std::uint8_t[]>(block.data, bytes), 0, length};
}

Ipc_ImpMessage* NewRecordBefore(const BufferRef& bytes) {
    auto* const record = new (bytes.data.get() - kRecordRoom) Ipc_ImpMessage;
    record->block = bytes.data;
    return record;
}

void DeleteRecord(Ipc_ImpMessage* record) {
    if (!record->block) {
        delete record;
        return;
    }
    // The block outlives the record that it holds.
    const std::shared_ptr<std::uint8_t[]> block = std::move(record->block);
    record->~Ipc_ImpMessage();
}

Ipc_ImpMessage* NewRecord(std::string_view route, const Common::Guid& session) {
    const Common::Guid id = Common::NewUniqueGuid();
    const std::size_t length = Ipc_ImpMessage::kRouteOffset + route.size();
    // The block throws beyond 32 bits, before the length is narrowed.
    const BufferRef block = BufferRef::Allocate(RecordBlockSize(length));
    BufferRef header = BytesAfterRecord(block, static_cast<std::uint32_t>(length));
    header.Append(WireBytes(id));
    header.Append(WireBytes(session));
    header.Append(Common::AsBytes(route));
    Ipc_ImpMessage* const record = NewRecordBefore(header);
    record->header = std::move(header);
    return record;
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
