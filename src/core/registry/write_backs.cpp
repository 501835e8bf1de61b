#include "core/registry/write_backs.h"

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>

namespace Common::Registry::WriteBacks {
namespace {

struct Pending {
    std::thread::id owner;
    std::function<void()> writeBack;
    Event done{true, false};
};

/// Of the whole process: another opening of the same key file must not load it before the write-back either.
StaticMutex mutex;
std::map<std::u16string, std::shared_ptr<Pending>>& table GUARDED_BY(mutex) =
    *new std::map<std::u16string, std::shared_ptr<Pending>>;

thread_local int depth = 0;
thread_local std::vector<std::u16string> putOff;

/// Runs the write-back that this thread put off for `path`, if it has not run yet.
void RunOwn(const std::u16string& path) {
    std::shared_ptr<Pending> pending;
    {
        const MutexLock lock(mutex);
        const auto found = table.find(path);
        if (found == table.end() || found->second->owner != std::this_thread::get_id() || !found->second->writeBack) {
            return;
        }
        pending = found->second;
    }
    const std::function<void()> writeBack = std::move(pending->writeBack);
    pending->writeBack = nullptr;
    writeBack();
    {
        const MutexLock lock(mutex);
        if (const auto found = table.find(path); found != table.end() && found->second == pending) {
            table.erase(found);
        }
    }
    pending->done.Set();
}

}  // namespace

Scope::Scope() {
    ++depth;
}

Scope::~Scope() {
    if (--depth != 0) {
        return;
    }
    // A write-back may release keys of its own, which puts off no more: the scope has ended.
    const std::vector<std::u16string> paths = std::move(putOff);
    putOff.clear();
    for (const std::u16string& path : paths) {
        RunOwn(path);
    }
}

bool Defer(const std::u16string& path, std::function<void()> writeBack) {
    if (depth == 0) {
        return false;
    }
    auto pending = std::make_shared<Pending>();
    pending->owner = std::this_thread::get_id();
    pending->writeBack = std::move(writeBack);
    // Two write-backs of one file keep their order: this one is entered only where none is left.
    for (;;) {
        RunOwn(path);
        std::shared_ptr<Pending> earlier;
        {
            const MutexLock lock(mutex);
            const auto [entry, entered] = table.try_emplace(path, pending);
            if (entered) {
                break;
            }
            earlier = entry->second;
        }
        if (earlier->owner == std::this_thread::get_id()) {
            // Our own, already under way: this one can only run now, after it.
            return false;
        }
        earlier->done.Wait();
    }
    putOff.push_back(path);
    return true;
}

void WaitFor(const std::u16string& path) {
    RunOwn(path);
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            const MutexLock lock(mutex);
            const auto found = table.find(path);
            if (found == table.end()) {
                return;
            }
            pending = found->second;
        }
        // Another thread's: it takes no lock of ours while it writes, so it ends.
        pending->done.Wait();
    }
}

}  // namespace Common::Registry::WriteBacks
