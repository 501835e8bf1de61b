#include "ipc/message/record.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/unique_guid.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

namespace {

constexpr std::size_t kRecordAlignment = alignof(Ipc_ImpMessage);
constexpr std::size_t kRecordRoom =
    (sizeof(Ipc_ImpMessage) + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;

// A body list of one buffer is an allocation of its own, and nearly every message has one. So the lists that a
// thread's records leave behind, emptied, go to the thread's next records. A loop makes and ends its records in turn,
// so a few are enough, and the many threads of a server that checks logins would hold more for nothing.
constexpr std::size_t kSpareLists = 4;
constexpr std::size_t kSpareCapacity = 4;

/// The life of a thread's spare lists. They are made when the thread first gives one back, and once they have been
/// destroyed at the thread's end, lists are neither taken nor given.
enum class Spares : std::uint8_t { Unmade, Kept, Gone };

// Both are read for every record. A thread-local that has a destructor costs a call at each access, so these have
// none, and the one below, which has, is reached only once, when the lists are made.
thread_local Spares spares [[gnu::tls_model("initial-exec")]] = Spares::Unmade;
thread_local std::vector<BufferList>* spareLists [[gnu::tls_model("initial-exec")]] = nullptr;

/// Destroys the thread's spare lists at its end.
struct SpareListsEnd {
    /// Set when the lists are made: the first use of a thread's instance is what arranges its destruction.
    bool reached = false;
    SpareListsEnd() = default;
    SpareListsEnd(const SpareListsEnd&) = delete;
    SpareListsEnd& operator=(const SpareListsEnd&) = delete;
    ~SpareListsEnd() {
        spares = Spares::Gone;
        delete std::exchange(spareLists, nullptr);
    }
};

thread_local SpareListsEnd spareListsEnd;

/// Gives the new record's empty body list the room of a spare one, if there is any.
void TakeSpareList(BufferList& body) {
    if (spares == Spares::Kept && !spareLists->empty()) {
        body.swap(spareLists->back());
        spareLists->pop_back();
    }
}

void GiveBack(BufferList& list) {
    if (spares == Spares::Gone || list.capacity() == 0 || list.capacity() > kSpareCapacity) {
        return;
    }
    // A record may end in a destructor, so a thread that has no room for spares goes on without them.
    try {
        if (spares == Spares::Unmade) {
            spareLists = new std::vector<BufferList>();
            spareListsEnd.reached = true;
            spares = Spares::Kept;
        }
        if (spareLists->size() < kSpareLists) {
            spareLists->push_back(std::move(list));
            spareLists->back().clear();
        }
    } catch (const std::bad_alloc&) {
        // The list goes with its record, as it would without spares.
    }
}

}  // namespace

std::size_t RecordBlockSize(std::size_t length) {
    return kRecordAlignment - 1 + kRecordRoom + length;
}

BufferRef BytesAfterRecord(BufferRef block, std::uint32_t length) {
    void* start = block.data.get();
    std::size_t space = block.capacity;
    std::align(kRecordAlignment, kRecordRoom, start, space);
    std::uint8_t* const bytes = static_cast<std::uint8_t*>(start) + kRecordRoom;
    return {std::shared_ptr<std::uint8_t[]>(std::move(block.data), bytes), 0, length};
}

Ipc_ImpMessage* NewRecordBefore(const BufferRef& bytes) {
    auto* const record = new (bytes.data.get() - kRecordRoom) Ipc_ImpMessage;
    record->block = bytes.data;
    TakeSpareList(record->body);
    return record;
}

void DeleteRecord(Ipc_ImpMessage* record) {
    GiveBack(record->body);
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
    BufferRef header =
        BytesAfterRecord(BufferRef::Allocate(RecordBlockSize(length)), static_cast<std::uint32_t>(length));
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
