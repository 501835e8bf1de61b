#include "ipc/message/handshake_json.h"

#include <corvalux/base/numbers.h>
#include <corvalux/core/catalog/errors.h>

#include "ipc/message/json_object.h"

namespace Corvalux::Imp {
namespace {

using Reply = Core::IpcHandshakeReply;

void WriteIdentity(const Reply& reply, JsonObject& json) {
    json.SetWideText("UserName", reply.UserName);
    json.SetWideText("UserSID", reply.UserSID);
    json.SetText("ProfileID", reply.ProfileID.ToString());
}

bool ReadIdentity(const JsonObject& json, Reply& reply) {
    reply.UserName = json.WideText("UserName");
    reply.UserSID = json.WideText("UserSID");
    const std::string profile = json.Text("ProfileID");
    return !reply.UserName.empty() && !reply.UserSID.empty() && Common::IsGuidString(profile) &&
           reply.ProfileID.FromString(profile.c_str()) && !reply.ProfileID.IsNull();
}

void WriteTenant(const Reply& reply, JsonObject& json) {
    json.SetWideText("TenantName", reply.TenantName);
    json.SetWideText("TenantLocator", reply.TenantLocator);
    json.SetText("TenantKind", std::to_string(reply.TenantKind));
}

bool ReadTenant(const JsonObject& json, Reply& reply) {
    reply.TenantName = json.WideText("TenantName");
    reply.TenantLocator = json.WideText("TenantLocator");
    if (const std::string kind = json.Text("TenantKind"); !kind.empty()) {
        reply.TenantKind = Common::StrToInt32(kind.c_str());
    }
    const std::u16string& locator = reply.TenantLocator;
    return !reply.TenantName.empty() && locator.size() > 2 && locator.starts_with(u'/') && locator.ends_with(u'/') &&
           reply.TenantKind != Reply::kTenantKindUnset;
}

void WriteServerVersion(const Reply& reply, JsonObject& json) {
    json.SetText("ServerVersion", reply.ServerVersion.Text());
}

bool ReadServerVersion(const JsonObject& json, Reply& reply) {
    reply.ServerVersion = Common::Version(json.Text("ServerVersion"));
    return reply.ServerVersion.Compare(Common::Version()) != 0;
}

void WriteServerTime(const Reply& reply, JsonObject& json) {
    json.SetText("ServerTime", std::to_string(reply.ServerTime));
}

bool ReadServerTime(const JsonObject& json, Reply& reply) {
    reply.ServerTime = Common::StrToUInt64(json.Text("ServerTime").c_str());
    return reply.ServerTime != 0;
}

struct FieldGroup {
    std::uint32_t caps;
    void (*write)(const Reply&, JsonObject&);
    bool (*read)(const JsonObject&, Reply&);
    Errors::Factory<> malformed;
};

constexpr FieldGroup kFieldGroups[] = {
    {Reply::kCapsIdentity, WriteIdentity, ReadIdentity, Errors::MalformedHandshakeIdentity},
    {Reply::kCapsTenant, WriteTenant, ReadTenant, Errors::MalformedHandshakeTenant},
    {Reply::kCapsServerVersion, WriteServerVersion, ReadServerVersion, Errors::MalformedServerVersion},
    {Reply::kCapsServerTime, WriteServerTime, ReadServerTime, Errors::MalformedServerTime},
};

}  // namespace

std::string SerializeHandshakeReply(const Reply& reply) {
    if (!reply.Has(Reply::kCapsReady)) {
        return {};
    }
    JsonObject json;
    json.SetText("Caps", std::to_string(reply.Caps));
    for (const FieldGroup& group : kFieldGroups) {
        if (reply.Has(group.caps)) {
            group.write(reply, json);
        }
    }
    return json.Write();
}

Common::Error DeserializeHandshakeReply(std::string_view text, Reply& reply) {
    reply = {};
    const std::optional<JsonObject> json = JsonObject::Parse(text);
    if (!json || json->IsNumber("Caps")) {
        return Errors::MalformedHandshakeReply(Common::Here());
    }
    reply.Caps = Common::StrToUInt32(json->Text("Caps").c_str());
    if (!reply.Has(Reply::kCapsReady)) {
        return Errors::HandshakeCapsNotReady(Common::Here());
    }
    for (const FieldGroup& group : kFieldGroups) {
        if (reply.Has(group.caps) && !group.read(*json, reply)) {
            return group.malformed(Common::Here());
        }
    }
    return Common::Success;
}

std::string SerializeClientSessionInfo(const std::optional<Core::Sessions::ClientSessionInfo>& info) {
    if (!info) {
        return {};
    }
    JsonObject json;
    json.SetFlag("IdentityDisabled", info->IdentityDisabled);
    json.SetWideText("TenantID", info->TenantID);
    json.SetWideText("UserName", info->UserName);
    return json.Write();
}

Common::Error DeserializeClientSessionInfo(std::string_view text,
                                           std::optional<Core::Sessions::ClientSessionInfo>& info) {
    info.reset();
    if (text.empty()) {
        return Common::Success;
    }
    const std::optional<JsonObject> json = JsonObject::Parse(text);
    if (!json || json->IsNumber("TenantID") || json->IsNumber("UserName")) {
        return Errors::MalformedClientSessionInfo(Common::Here());
    }
    info = {json->Flag("IdentityDisabled"), json->WideText("TenantID"), json->WideText("UserName")};
    return Common::Success;
}

}  // namespace Corvalux::Imp
