#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/ipc/rpc/properties.h>
#include <corvalux/ipc/rpc/routine.h>

// How a server serves remote calls. A component is a numbered set of numbered methods, and the host registers one
// stub for each with Ipc_Server_RegisterStub. For every request of a session that has logged in, the library
//
//   1. finds the stub and checks the request's version and method with its ComponentInfo,
//   2. lets the stub make a Routine from the arguments,
//   3. runs the routine on a thread of its own, where it hands in the reply and returns the result.
//
// The first two steps run on loop threads, several at once, and must not block. Whatever a step throws fails that
// one call.

namespace Core {

struct MethodInfo {
    CallType callType = CallType::Unknown;
};

/// What a component says of itself.
class ComponentInfo {
public:
    virtual ~ComponentInfo() = default;

    virtual std::uint32_t GetComponentId() const = 0;
    /// Only chooses the text of kCallTypeProperty. Under whose identity a call runs is up to its MethodInfo.
    virtual bool IsInfrastructural() const = 0;
    /// Fills `info`. The failure for a method that the component does not have is that call's result.
    virtual Common::Error GetMethodInfo(std::uint32_t method, MethodInfo* info) const = 0;
    /// The newest version of the interface. A request for a newer one is served as this.
    virtual std::uint64_t GetVersion() const = 0;
    /// A request for an older version fails with Errors::RequestVersionTooOld.
    virtual std::uint64_t GetMinVersion() const = 0;
    /// Passed to clients in StubInfo, and means nothing to the library.
    virtual std::uint32_t GetExtraInfo() const = 0;
};

/// Turns requests for one component into routines. It outlives its routines, even when another stub replaces it.
class ComponentStub {
public:
    /// Owned by the stub.
    virtual const ComponentInfo& GetInfo() const = 0;

    /// `data` is the XML packet of the arguments, as the peer sent it and valid only during this call: read it with a
    /// Serialization::XMLPacketDeserializer, or copy it. `version` lies between the component's two versions.
    /// The routine keeps `completion` as the weak pointer that it is; while Run runs it can always be locked.
    virtual std::unique_ptr<Routine> CreateRoutine(std::uint32_t method, const void* data, std::uint32_t size,
                                                   std::uint32_t version,
                                                   std::weak_ptr<CompletionHandler> completion) = 0;

    virtual ~ComponentStub() = default;
};

}  // namespace Core
