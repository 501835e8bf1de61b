#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <corvalux/ipc/message/message_api.h>

namespace Corvalux::Imp {

struct MetaEntry {
    std::string key;
    std::string value;

    friend bool operator==(const MetaEntry&, const MetaEntry&) = default;
};

/// A counted handle to a message. Copies are cheap and name the same message.
///
///     Message reply("/example/echoed", request.Session());
///     reply.SetBody(request.Body());
///     send(std::move(reply), std::move(done));
///
/// One thread builds a message. Once it has been sent or handed to a handler, everybody only reads it.
/// A null handle reads as a message that has nothing, and ignores changes.
class Message {
public:
    Message() = default;
    /// A new message with a random identifier.
    Message(const std::string& route, const Common::Guid& session) : record_(Ipc_ImpMessage_Create(route, session)) {}
    /// Takes over one reference to the record.
    explicit Message(Ipc_ImpMessage* record) noexcept : record_(record) {}

    Message(const Message& other) noexcept : record_(other.record_) { Ipc_ImpMessage_IncRef(record_); }
    Message(Message&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    Message& operator=(Message other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~Message() {
        if (record_ != nullptr) {
            Ipc_ImpMessage_DecRef(record_);
        }
    }

    explicit operator bool() const noexcept { return record_ != nullptr; }
    /// Lends the record, for the Ipc_ImpMessage_* functions.
    Ipc_ImpMessage* Get() const noexcept { return record_; }

    Common::Guid Id() const {
        Common::Guid id;
        Ipc_ImpMessage_GetID(record_, &id);
        return id;
    }
    Common::Guid Session() const {
        Common::Guid session;
        Ipc_ImpMessage_GetSession(record_, &session);
        return session;
    }
    std::string Route() const {
        std::string route;
        Ipc_ImpMessage_GetRoute(record_, &route);
        return route;
    }
    /// Whether the route begins with `prefix`.
    bool IsRoutedTo(const std::string& prefix) const { return Ipc_ImpMessage_IsRoutedTo(record_, prefix); }

    /// False for an empty key.
    bool AddMeta(const std::string& key, const std::string& value) {
        return Ipc_ImpMessage_AddMeta(record_, key, value);
    }
    std::uint32_t MetaCount() const { return Ipc_ImpMessage_GetMetaLength(record_); }
    /// Nothing beyond the last entry.
    std::optional<MetaEntry> GetMeta(std::uint32_t index) const {
        MetaEntry entry;
        if (!Ipc_ImpMessage_GetMeta(record_, index, &entry.key, &entry.value)) {
            return std::nullopt;
        }
        return entry;
    }

    /// Borrowed from the message. A received body has one buffer, or none.
    const BufferList& Body() const {
        static const BufferList kNone;
        BufferList* body = nullptr;
        return Ipc_ImpMessage_GetBodyRef(record_, &body) ? *body : kNone;
    }
    /// A copy of the body's bytes.
    std::string BodyText() const { return std::string(Common::AsText(FlattenBody(Body()).View())); }

    /// Appends a buffer, whose bytes are shared.
    void AddBody(const BufferRef& buffer) { Ipc_ImpMessage_AddBodyBuf(record_, buffer); }
    /// Each appends a copy of the bytes, if there are any.
    void AddBody(Common::ByteView bytes) {
        if (!bytes.empty()) {
            AddBody(BufferRef::Copy(bytes));
        }
    }
    void AddBody(std::string_view text) { AddBody(Common::AsBytes(text)); }
    void SetBody(const BufferList& body) { Ipc_ImpMessage_SetBody(record_, body); }

    /// The packet that carries the message. It shares the message's bytes.
    BufferList Serialize() const {
        BufferList packet;
        Ipc_ImpMessage_Serialize(record_, &packet);
        return packet;
    }
    /// Makes `message` a new message with a copy of what the packet holds. A failure leaves it as it was.
    static Common::Error Parse(const BufferList& packet, Message& message) {
        Message parsed(Ipc_ImpMessage_CreateEmpty());
        Common::Error error;
        if (Ipc_ImpMessage_Parse(parsed.record_, packet, &error)) {
            message = std::move(parsed);
        }
        return error;
    }

private:
    Ipc_ImpMessage* record_ = nullptr;
};

}  // namespace Corvalux::Imp
