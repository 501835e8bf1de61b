/*
 * Keeps what the handshake told about one connection, answers questions about it from memory, and
 * turns requests into jobs for it. CreateJob completes a request's properties, from the session
 * and from the operational context, before the job takes the request over. CreateRole gives out
 * permission checks that share the session's rules with the access point.
 */
#include "ipc/rpc/access_point.h"

#include <algorithm>
#include <utility>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/ipc/rpc/operational_context.h>

#include "ipc/rpc/job.h"

namespace Corvalux {
namespace {

/// The properties of an operation that its calls do not inherit.
constexpr const char* kLocalProperties[] = {
    "{24E83BF2-B460-4754-8C44-A7638FA7E3D2}",
    "{5DBAA488-688A-4459-B13E-ED6B2B551ECD}",
};

// Fills gaps only. With A=1 and B=2 in the context and B=3 in the request, the request ends with
// A=1 and B=3. Without a context it stays as it is.
void InheritProperties(Binding::Request& request) {
    const Core::OperationalContext* const context = Core::GetOperationalContextAccessor().GetContext();
    if (context == nullptr) {
        return;
    }
    Core::Properties inherited;
    context->GetProperties(inherited);
    for (const char* name : kLocalProperties) {
        inherited.erase(name);
    }
    const Core::Properties own = request.GetProperties();
    for (const auto& [name, value] : inherited) {
        if (!own.contains(name)) {
            request.SetProperty(name, value);
        }
    }
}

}  // namespace

class AccessPoint::Role final : public Binding::ServerRole {
public:
    explicit Role(std::shared_ptr<const SessionRules> rules) : rules_(std::move(rules)) {}

    bool IsAllowed(const std::string& first, const std::string& second) const override {
        return rules_->AllowsPair(first, second);
    }

    bool IsAllowed(const Common::Guid& id) const override { return rules_->AllowsIdentifier(id); }

private:
    const std::shared_ptr<const SessionRules> rules_;
};

AccessPoint::AccessPoint(Link link) : link_(std::move(link)) {}

AccessPoint::~AccessPoint() {
    // Calling an empty std::function throws, and an exception that leaves a destructor ends the
    // process.
    if (link_.onDestroy) {
        link_.onDestroy();
    }
}

void AccessPoint::SetHandshakeReply(Core::IpcHandshakeReply reply, std::uint32_t peerComponent) {
    handshakeReply_ = std::move(reply);
    link_.peerComponent = peerComponent;
}

void AccessPoint::AddInterface(const StubInfo& stub) {
    interfaces_.push_back(stub);
}

void AccessPoint::SetSessionUser(std::u16string userName, std::u16string fullName, bool isAdministrator,
                                 SessionRules rules) {
    user_ = {.userName = std::move(userName),
             .fullName = std::move(fullName),
             .notReceived = false,
             .isAdministrator = isAdministrator};
    // A new object takes the place of the old one, which is not changed, so a role made earlier
    // goes on with the rules it was given.
    rules_ = std::make_shared<const SessionRules>(std::move(rules));
}

// Takes the request over: on success the caller's pointer is empty. Without a request it fails and
// leaves `job` alone.
Common::Error AccessPoint::CreateJob(std::unique_ptr<Binding::Request>& request,
                                     std::unique_ptr<JobManagement::Job>& job) {
    if (!request) {
        return Errors::NoData(Common::Here());
    }
    if (!link_.sessionId.IsNull()) {
        // Set before the inheritance, so it counts as the request's own and a session identifier
        // in the context cannot replace it. With a null session identifier nothing is set, and an
        // inherited one may come through.
        request->SetProperty(Core::kClientSessionIdProperty, Common::Widen(link_.sessionId.ToString()));
    }
    if (auto* const base = request->As<Binding::Detail::RequestBase>()) {
        InheritProperties(*base);
    }
    job = std::make_unique<Job>(std::move(request), link_.sessionId, link_.messenger);
    return Common::Success;
}

Binding::ConnectionInfo AccessPoint::GetConnectionInfo() const {
    return {.isLocal = link_.peerIsLocal, .host = Common::Utf8ToUtf16(link_.host)};
}

Common::Error AccessPoint::GetInterfaces(std::vector<StubInfo>& interfaces) const {
    interfaces = interfaces_;
    return Common::Success;
}

Common::Error AccessPoint::GetInterfaceInfo(std::uint32_t componentId, std::uint32_t& version,
                                            std::uint32_t& minVersion) const {
    // AddInterface does not look for duplicates, so of several entries with one component
    // identifier the first added wins. When none matches, the outputs are not written.
    const auto found = std::find_if(interfaces_.begin(), interfaces_.end(),
                                    [&](const StubInfo& stub) { return stub.componentId == componentId; });
    if (found == interfaces_.end()) {
        return {Binding::kUnknownInterfaceCode, "Unknown interface.", Common::Here()};
    }
    version = found->version;
    minVersion = found->minVersion;
    return Common::Success;
}

std::unique_ptr<Binding::ServerRole> AccessPoint::CreateRole() const {
    // Before SetSessionUser the rules are default-constructed ones, so the pointer that a role
    // gets is not null.
    return std::make_unique<Role>(rules_);
}

}  // namespace Corvalux
