#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/export.h>
#include <corvalux/base/guid.h>
#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/packet_prefix.h>

// The exported message functions. Most code is better served by Corvalux::Imp::Message, which wraps them.
//
// They need no initialisation, and each of them takes a null record: it then does nothing and gives false, 0 or
// kNoMeta. Only the reference count is safe across threads: nobody may change a record while another thread reads it.
// A function with an error argument always assigns it, and returns true exactly when that is success.

/// A counted record: a message identifier, a session identifier, a route, ordered meta entries and a body.
struct Ipc_ImpMessage;

namespace Corvalux::Imp {

class Message;

/// The index of a meta entry that is not there.
inline constexpr std::uint32_t kNoMeta = 0xFFFFFFFF;

}  // namespace Corvalux::Imp

extern "C" {

/// A record without identifiers and route, for Ipc_ImpMessage_Parse to fill. The caller owns its one reference.
CORVALUX_EXPORT Ipc_ImpMessage* Ipc_ImpMessage_CreateEmpty();
/// A record with a new random identifier. The caller owns its one reference.
CORVALUX_EXPORT Ipc_ImpMessage* Ipc_ImpMessage_Create(const std::string& route, const Common::Guid& session);
CORVALUX_EXPORT void Ipc_ImpMessage_IncRef(Ipc_ImpMessage* message);
/// Frees the record with its last reference.
CORVALUX_EXPORT void Ipc_ImpMessage_DecRef(Ipc_ImpMessage* message);

/// Each writes 16 bytes: the identifier, or zeros and false when the record has none.
CORVALUX_EXPORT bool Ipc_ImpMessage_GetID(const Ipc_ImpMessage* message, void* id);
CORVALUX_EXPORT bool Ipc_ImpMessage_GetSession(const Ipc_ImpMessage* message, void* session);
/// False, with `route` cleared, when the route is empty.
CORVALUX_EXPORT bool Ipc_ImpMessage_GetRoute(const Ipc_ImpMessage* message, std::string* route);
/// Whether the route *begins* with `prefix`: "/sys/connect" also matches "/sys/connected". An empty one matches
/// nothing.
CORVALUX_EXPORT bool Ipc_ImpMessage_IsRoutedTo(const Ipc_ImpMessage* message, const std::string& prefix);

/// Appends an entry. False for an empty key. Keys may repeat.
CORVALUX_EXPORT bool Ipc_ImpMessage_AddMeta(Ipc_ImpMessage* message, const std::string& key, const std::string& value);
/// The number of entries.
CORVALUX_EXPORT std::uint32_t Ipc_ImpMessage_GetMetaLength(const Ipc_ImpMessage* message);
/// False, with the outputs untouched, beyond the last entry.
CORVALUX_EXPORT bool Ipc_ImpMessage_GetMeta(const Ipc_ImpMessage* message, std::uint32_t index, std::string* key,
                                            std::string* value);
/// The index of the first entry from `start` on that matches, or kNoMeta. `value` may be null.
///
/// Beware: this is a prefix match. An entry matches when its key is `key` *or a leading part of it*, so a search for
/// "abc" also finds an entry keyed "ab". To match exactly, check the key that Ipc_ImpMessage_GetMeta gives.
/// An empty key, searched for or received, matches nothing.
CORVALUX_EXPORT std::uint32_t Ipc_ImpMessage_FindMeta(const Ipc_ImpMessage* message, const std::string& key,
                                                      std::uint32_t start, std::string* value);
/// Shares an entry in its wire form. False, with `entry` emptied, beyond the last one.
CORVALUX_EXPORT bool Ipc_ImpMessage_GetMetaRaw(const Ipc_ImpMessage* message, std::uint32_t index,
                                               Corvalux::Imp::BufferRef* entry);
/// Later entries move down one place. True also when there is no such entry.
CORVALUX_EXPORT bool Ipc_ImpMessage_DeleteMeta(Ipc_ImpMessage* message, std::uint32_t index);

/// Lends the record's own body list, to be read or changed in place.
CORVALUX_EXPORT bool Ipc_ImpMessage_GetBodyRef(Ipc_ImpMessage* message, Corvalux::Imp::BufferList** body);
/// Appends a buffer, whose bytes are shared.
CORVALUX_EXPORT bool Ipc_ImpMessage_AddBodyBuf(Ipc_ImpMessage* message, const Corvalux::Imp::BufferRef& buffer);
/// Appends a copy of the bytes. False when there are none.
CORVALUX_EXPORT bool Ipc_ImpMessage_AddBody(Ipc_ImpMessage* message, const void* data, std::uint32_t length);
/// Replaces the body by these buffers, whose bytes are shared.
CORVALUX_EXPORT bool Ipc_ImpMessage_SetBody(Ipc_ImpMessage* message, const Corvalux::Imp::BufferList& body);

/// Replaces `packet` by a new prefix followed by the record's own buffers. The limits are for the receiver to check.
CORVALUX_EXPORT bool Ipc_ImpMessage_Serialize(const Ipc_ImpMessage* message, Corvalux::Imp::BufferList* packet);
/// Replaces the record's contents by a copy of the packet's, which may be split anywhere; what follows it is ignored.
/// The body becomes one buffer, or none. After a failure the record is of no use.
CORVALUX_EXPORT bool Ipc_ImpMessage_Parse(Ipc_ImpMessage* message, const Corvalux::Imp::BufferList& packet,
                                          Common::Error* error);
/// Checks the signature and the three lengths, as a receiver does before it reads on.
CORVALUX_EXPORT bool Ipc_ImpMessage_EnsureWellFormed(const Corvalux::Imp::PacketPrefix* prefix, Common::Error* error);
/// Checks that the route begins with `prefix` and, unless that is allowed, that the body is not without buffers.
CORVALUX_EXPORT bool Ipc_ImpMessage_EnsureWellFormedWithBody(const Corvalux::Imp::Message& message,
                                                             const std::string& prefix, bool allowEmptyBody,
                                                             Common::Error* error);
/// The same check, and then reads the GUID that follows the prefix in the route. The null GUID is refused.
CORVALUX_EXPORT bool Ipc_ImpMessage_ParseRequestID(const Corvalux::Imp::Message& message, const std::string& prefix,
                                                   bool allowEmptyBody, Common::Guid* id, Common::Error* error);

}  // extern "C"
