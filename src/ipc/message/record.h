#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <corvalux/ipc/message/message.h>

/// What a message handle points to. Each buffer holds the bytes that go on the wire, so sending copies nothing.
struct Ipc_ImpMessage {
    static constexpr std::uint32_t kIdOffset = 0;
    static constexpr std::uint32_t kSessionOffset = 16;
    static constexpr std::uint32_t kRouteOffset = 32;

    /// Empty, or at least kRouteOffset bytes.
    Corvalux::Imp::BufferRef header;
    /// One buffer for each entry: its MetaLengths, and then exactly the key and the value that they announce.
    Corvalux::Imp::BufferList meta;
    Corvalux::Imp::BufferList body;
    std::atomic<std::uint64_t> references{1};
    /// The block that the record was built in, before the bytes of its parts, or empty when it was made on its own.
    std::shared_ptr<std::uint8_t[]> block;
};

// The library's own way to a message's route, which builds no string.
namespace Corvalux::Imp {

struct MetaLengths {
    std::uint32_t key;
    std::uint32_t value;
};

// A record and the bytes of its parts may share one allocation: the record is built at the start of a block, and the
// bytes follow it. A part that is shared keeps the block alive once the record has gone.

/// The size of a block that holds a record and then `length` bytes.
std::size_t RecordBlockSize(std::size_t length);

/// The `length` bytes of `block`, of at least RecordBlockSize(length), that follow the room for a record; none filled.
BufferRef BytesAfterRecord(BufferRef block, std::uint32_t length);

/// Builds an empty record in the room before `bytes`, which BytesAfterRecord gave, and which must not have had a record
/// before. The record keeps the block. The caller owns its one reference.
Ipc_ImpMessage* NewRecordBefore(const BufferRef& bytes);

/// Ends a record whose last reference has gone.
void DeleteRecord(Ipc_ImpMessage* record);

/// A new record with a random identifier, in one allocation with its header. The caller owns its one reference.
Ipc_ImpMessage* NewRecord(std::string_view route, const Common::Guid& session);

inline Message NewMessage(std::string_view route, const Common::Guid& session) {
    return Message(NewRecord(route, session));
}

/// A new message whose body is this one buffer.
Message NewMessage(std::string_view route, const Common::Guid& session, BufferRef body);

/// Borrowed from a message's header; empty when it has no route.
inline std::string_view RouteOf(const BufferRef& header) {
    if (header.size <= Ipc_ImpMessage::kRouteOffset) {
        return {};
    }
    return Common::AsText(header.View().subspan(Ipc_ImpMessage::kRouteOffset));
}

inline std::string_view RouteOf(const Ipc_ImpMessage* record) {
    return record != nullptr ? RouteOf(record->header) : std::string_view();
}

inline std::string_view RouteOf(const Message& message) {
    return RouteOf(message.Get());
}

/// Whether the route begins with `prefix`, which is one of ours: not empty, and without a NUL.
inline bool HasRoutePrefix(const Message& message, std::string_view prefix) {
    return RouteOf(message).starts_with(prefix);
}

/// The same for any prefix. An empty one matches nothing, and a NUL that both texts share ends the comparison.
bool IsRoutedTo(const Ipc_ImpMessage* record, std::string_view prefix);

}  // namespace Corvalux::Imp
