#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include <corvalux/core/catalog/resources.h>
#include <corvalux/platform/resources.h>

#include "base/as_process.h"
#include "base/immortal.h"
#include "base/message_module_range.h"
#include "base/module_path.h"
#include "base/scope_exit.h"
#include "core/catalog/message_module.h"
#include "core/catalog/text_table.h"

namespace Corvalux::Resources {
namespace {

/// Null until the resource service's first notice has been handled.
constinit std::atomic<const void*> currentModule = nullptr;

/// A copy that stays for good, because errors point at its texts and may outlive even this library.
/// A language that comes back costs nothing more. Notices do not overlap, so there is no lock.
MessageModule Keep(Common::ByteView bytes) {
    static Common::Immortal<std::vector<Common::Bytes>> loaded;
    for (const Common::Bytes& module : *loaded) {
        if (std::equal(module.begin(), module.end(), bytes.begin(), bytes.end())) {
            return MessageModule(module.data());
        }
    }
    return MessageModule(loaded->emplace_back(bytes.begin(), bytes.end()).data());
}

/// This library's handle with the resource service: opened when a notice first needs it, and kept until unload.
constinit std::atomic<ResourceApi::ModuleHandle*> resourceModule = nullptr;

/// Null when the service knows no such module; the next notice then asks again.
ResourceApi::ModuleHandle* GetResourceModule() {
    if (ResourceApi::ModuleHandle* const published = resourceModule.load(std::memory_order_acquire)) {
        return published;
    }
    ResourceApi::ModuleHandle* const opened = ResourceApi::OpenModule(Common::GetModulePathW().c_str());
    ResourceApi::ModuleHandle* published = nullptr;
    if (opened != nullptr && !resourceModule.compare_exchange_strong(published, opened, std::memory_order_acq_rel)) {
        ResourceApi::CloseModule(opened);
        return published;
    }
    return opened;
}

/// The module of the current language; English when there is no usable one.
MessageModule LoadMessageModule() {
    try {
        ResourceApi::ModuleHandle* const library = GetResourceModule();
        unsigned int size = 0;
        std::unique_ptr<char[]> file;
        // The catalog is the process's for good, whichever caller's thread asked first or changed the language.
        Common::AsProcess([&] {
            file.reset(library != nullptr ? ResourceApi::LoadFile(library, kModuleFileName, nullptr, &size) : nullptr);
        });
        const Common::ByteView bytes = Common::AsBytes({file.get(), file ? size : 0});
        return MessageModule::IsValid(bytes) ? Keep(bytes) : MessageModule::BuiltIn();
    } catch (const std::bad_alloc&) {
        return MessageModule::BuiltIn();
    }
}

void OnLanguageChanged() {
    const MessageModule module = LoadMessageModule();
    Common::SetCurrentMessageModule(module.Start());
    currentModule.store(module.Start(), std::memory_order_release);
}

/// Errors point at the built-in texts, rather than copy them, also before the resource service's first notice.
[[gnu::constructor]] void MakeBuiltInModuleCurrent() {
    Common::SetCurrentMessageModule(MessageModule::BuiltIn().Start());
}

void SubscribeLanguageEvents() {
    const Common::ScopeExit keepErrno([saved = errno] { errno = saved; });
    // The service must not call into a module that has been unloaded. Once it no longer can, the handle goes.
    static const Common::ScopeExit atUnload([] {
        ResourceApi::UnsubscribeLanguageEvents(&OnLanguageChanged);
        if (ResourceApi::ModuleHandle* const module = resourceModule.exchange(nullptr)) {
            ResourceApi::CloseModule(module);
        }
    });
    [[maybe_unused]] static const ResourceApi::ModuleHandle* const process = ResourceApi::OpenModule(nullptr);
    ResourceApi::SubscribeLanguageEvents(&OnLanguageChanged);
}

}  // namespace

const char16_t* GetString(TextId id) {
    const void* module = currentModule.load(std::memory_order_acquire);
    if (module == nullptr) {
        SubscribeLanguageEvents();
        module = currentModule.load(std::memory_order_acquire);
    }
    // A product's own resource service may send its first notice later.
    return (module != nullptr ? MessageModule(module) : MessageModule::BuiltIn()).Text(id);
}

}  // namespace Corvalux::Resources
