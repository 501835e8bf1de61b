#include <cstring>
#include <limits>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/ipc/message/message_api.h>

#include "base/little_endian.h"
#include "ipc/message/packet.h"
#include "ipc/message/record.h"
#include "ipc/message/wire_bytes.h"

namespace Imp = Corvalux::Imp;

namespace {

struct MetaView {
    std::string_view key;
    std::string_view value;
};

MetaView ViewOf(const Imp::BufferRef& entry) {
    const auto lengths = Common::Load<Imp::MetaLengths>(entry.data.get());
    const std::string_view text = Common::AsText(entry.View()).substr(sizeof lengths);
    return {text.substr(0, lengths.key), text.substr(lengths.key)};
}

bool HasMeta(const Ipc_ImpMessage* message, std::uint32_t index) {
    return message != nullptr && index < message->meta.size();
}

bool CopyIdentifier(const Ipc_ImpMessage* message, std::uint32_t offset, void* out) {
    if (out == nullptr) {
        return false;
    }
    const bool present = message != nullptr && message->header.size >= Ipc_ImpMessage::kRouteOffset;
    Common::Store(out, present ? Common::Load<Common::Guid>(message->header.data.get() + offset) : Common::Guid());
    return present;
}

template <typename Out, typename Value>
void SetIfGiven(Out* out, const Value& value) {
    if (out != nullptr) {
        *out = value;
    }
}

bool Report(const Common::Error& result, Common::Error* error) {
    SetIfGiven(error, result);
    return !result;
}

}  // namespace

Ipc_ImpMessage* Ipc_ImpMessage_CreateEmpty() {
    return new Ipc_ImpMessage;
}

Ipc_ImpMessage* Ipc_ImpMessage_Create(const std::string& route, const Common::Guid& session) {
    return Imp::NewRecord(route, session);
}

void Ipc_ImpMessage_IncRef(Ipc_ImpMessage* message) {
    if (message != nullptr) {
        ++message->references;
    }
}

void Ipc_ImpMessage_DecRef(Ipc_ImpMessage* message) {
    if (message != nullptr && --message->references == 0) {
        Imp::DeleteRecord(message);
    }
}

bool Ipc_ImpMessage_GetID(const Ipc_ImpMessage* message, void* id) {
    return CopyIdentifier(message, Ipc_ImpMessage::kIdOffset, id);
}

bool Ipc_ImpMessage_GetSession(const Ipc_ImpMessage* message, void* session) {
    return CopyIdentifier(message, Ipc_ImpMessage::kSessionOffset, session);
}

bool Ipc_ImpMessage_GetRoute(const Ipc_ImpMessage* message, std::string* route) {
    const std::string_view text = Imp::RouteOf(message);
    SetIfGiven(route, text);
    return !text.empty();
}

bool Ipc_ImpMessage_IsRoutedTo(const Ipc_ImpMessage* message, const std::string& prefix) {
    return Imp::IsRoutedTo(message, prefix);
}

bool Ipc_ImpMessage_AddMeta(Ipc_ImpMessage* message, const std::string& key, const std::string& value) {
    const bool fits = sizeof(Imp::MetaLengths) + key.size() + value.size() <= std::numeric_limits<std::uint32_t>::max();
    if (message == nullptr || key.empty() || !fits) {
        return false;
    }
    const Common::ByteView keyBytes = Common::AsBytes(key);
    const Common::ByteView valueBytes = Common::AsBytes(value);
    const Imp::MetaLengths lengths{Imp::LengthOf(keyBytes), Imp::LengthOf(valueBytes)};
    message->meta.push_back(Imp::Concatenate(lengths, keyBytes, valueBytes));
    return true;
}

std::uint32_t Ipc_ImpMessage_GetMetaLength(const Ipc_ImpMessage* message) {
    return message != nullptr ? static_cast<std::uint32_t>(message->meta.size()) : 0;
}

bool Ipc_ImpMessage_GetMeta(const Ipc_ImpMessage* message, std::uint32_t index, std::string* key, std::string* value) {
    if (!HasMeta(message, index)) {
        return false;
    }
    const MetaView entry = ViewOf(message->meta[index]);
    SetIfGiven(key, entry.key);
    SetIfGiven(value, entry.value);
    return true;
}

std::uint32_t Ipc_ImpMessage_FindMeta(const Ipc_ImpMessage* message, const std::string& key, std::uint32_t start,
                                      std::string* value) {
    if (key.empty()) {
        return Imp::kNoMeta;
    }
    for (std::uint32_t index = start; HasMeta(message, index); ++index) {
        const MetaView entry = ViewOf(message->meta[index]);
        // A peer can send an empty key, which would otherwise answer every search.
        if (!entry.key.empty() && std::strncmp(key.c_str(), entry.key.data(), entry.key.size()) == 0) {
            SetIfGiven(value, entry.value);
            return index;
        }
    }
    return Imp::kNoMeta;
}

bool Ipc_ImpMessage_GetMetaRaw(const Ipc_ImpMessage* message, std::uint32_t index, Imp::BufferRef* entry) {
    const bool present = HasMeta(message, index);
    SetIfGiven(entry, present ? message->meta[index] : Imp::BufferRef());
    return present;
}

bool Ipc_ImpMessage_DeleteMeta(Ipc_ImpMessage* message, std::uint32_t index) {
    if (HasMeta(message, index)) {
        message->meta.erase(message->meta.begin() + index);
    }
    return message != nullptr;
}

bool Ipc_ImpMessage_GetBodyRef(Ipc_ImpMessage* message, Imp::BufferList** body) {
    if (message == nullptr || body == nullptr) {
        return false;
    }
    *body = &message->body;
    return true;
}

bool Ipc_ImpMessage_AddBodyBuf(Ipc_ImpMessage* message, const Imp::BufferRef& buffer) {
    if (message == nullptr) {
        return false;
    }
    message->body.push_back(buffer);
    return true;
}

bool Ipc_ImpMessage_AddBody(Ipc_ImpMessage* message, const void* data, std::uint32_t length) {
    if (message == nullptr || data == nullptr || length == 0) {
        return false;
    }
    message->body.push_back(Imp::BufferRef::Copy({static_cast<const std::uint8_t*>(data), length}));
    return true;
}

bool Ipc_ImpMessage_SetBody(Ipc_ImpMessage* message, const Imp::BufferList& body) {
    if (message == nullptr) {
        return false;
    }
    message->body = body;
    return true;
}

bool Ipc_ImpMessage_Serialize(const Ipc_ImpMessage* message, Imp::BufferList* packet) {
    if (packet == nullptr) {
        return false;
    }
    *packet = message != nullptr ? Imp::SerializePacket(*message) : Imp::BufferList();
    return message != nullptr;
}

bool Ipc_ImpMessage_Parse(Ipc_ImpMessage* message, const Imp::BufferList& packet, Common::Error* error) {
    if (message == nullptr) {
        return Report(Corvalux::Errors::NoData(Common::Here()), error);
    }
    return Report(Imp::ParsePacket(packet, Imp::PacketBytes::Copy, *message), error);
}

bool Ipc_ImpMessage_EnsureWellFormed(const Imp::PacketPrefix* prefix, Common::Error* error) {
    if (prefix == nullptr) {
        return Report(Corvalux::Errors::NoData(Common::Here()), error);
    }
    // The caller may be pointing into a packet, at any alignment.
    return Report(Imp::EnsureWellFormed(Common::Load<Imp::PacketPrefix>(prefix)), error);
}

bool Ipc_ImpMessage_EnsureWellFormedWithBody(const Imp::Message& message, const std::string& prefix,
                                             bool allowEmptyBody, Common::Error* error) {
    return Report(Imp::EnsureWellFormed(message, prefix, allowEmptyBody), error);
}

bool Ipc_ImpMessage_ParseRequestID(const Imp::Message& message, const std::string& prefix, bool allowEmptyBody,
                                   Common::Guid* id, Common::Error* error) {
    Common::Guid unwanted;
    return Report(Imp::ParseRequestID(message, prefix, allowEmptyBody, id != nullptr ? *id : unwanted), error);
}
