#pragma once

#include <cstdint>
#include <string>

#include <corvalux/base/dynamic_caster.h>
#include <corvalux/core/serialization/deserializer.h>
#include <corvalux/core/serialization/serializer.h>
#include <corvalux/ipc/rpc/properties.h>

namespace Binding {

/// The client's side of one method: it says what to call, writes the arguments and reads the results.
/// Most hosts derive from Detail::RequestBase, below. AccessPoint::CreateJob takes the request over, and it may
/// outlive its job: keep the results in something that the request shares.
class Request : public virtual Common::DynamicCaster {
public:
    virtual void SetProperty(const std::string& name, const std::u16string& value) = 0;
    virtual std::uint32_t GetComponentId() const = 0;
    virtual std::uint32_t GetMethod() const = 0;
    virtual Core::Properties GetProperties() const = 0;
    /// The version of the component's interface that the request is written for.
    virtual std::uint32_t GetVersion() const = 0;

    /// Writes the arguments, on the thread that runs the job. What it throws reaches that thread; nothing is sent.
    virtual void Serialize(Serialization::Serializer& arguments) = 0;

    /// Reads the results, before the job ends. It runs on a loop thread, so it must not block. What it throws is the
    /// call's result. It is not called when the server sends no reply or an empty one.
    virtual void ReadReply(Serialization::Deserializer& results) = 0;
};

namespace Detail {

/// A request that needs only its arguments and results.
///
///     class EchoRequest : public Binding::Detail::RequestBase {
///     public:
///         explicit EchoRequest(std::shared_ptr<std::u16string> text)
///             : RequestBase(kComponent, kEchoMethod, kVersion), text_(std::move(text)) {}
///
///         void Serialize(Serialization::Serializer& arguments) override { arguments.Write("Text", *text_); }
///         void ReadReply(Serialization::Deserializer& results) override { results.Read("Text", *text_); }
///
///     private:
///         std::shared_ptr<std::u16string> text_;
///     };
///
/// When a routine that serves a call makes a job from such a request, the request inherits those properties of that
/// call which it does not have itself.
class RequestBase : public Request, public Common::DynamicCasterImpl {
public:
    void SetProperty(const std::string& name, const std::u16string& value) override {
        properties_.insert_or_assign(name, value);
    }
    std::uint32_t GetComponentId() const override { return componentId_; }
    std::uint32_t GetMethod() const override { return method_; }
    Core::Properties GetProperties() const override { return properties_; }
    std::uint32_t GetVersion() const override { return version_; }

protected:
    RequestBase(std::uint32_t componentId, std::uint32_t method, std::uint32_t version)
        : componentId_(componentId), method_(method), version_(version) {
        RegisterInterface(this);
    }

private:
    const std::uint32_t componentId_;
    const std::uint32_t method_;
    const std::uint32_t version_;
    Core::Properties properties_;
};

}  // namespace Detail
}  // namespace Binding
