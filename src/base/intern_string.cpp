#include "base/intern_string.h"

#include <set>
#include <string>

#include <corvalux/base/mutex.h>

#include "base/immortal.h"

namespace Common {
namespace {

constexpr std::size_t kMaxTexts = 8192;
constexpr std::size_t kMaxTextLength = 1024;

struct InternedTexts {
    Mutex mutex;
    std::set<std::string, std::less<>> texts GUARDED_BY(mutex);
};

}  // namespace

const char* InternString(std::string_view text) {
    static Immortal<InternedTexts> storage;
    InternedTexts& interned = *storage;

    text = text.substr(0, kMaxTextLength);
    const MutexLock lock(interned.mutex);
    if (const auto found = interned.texts.find(text); found != interned.texts.end()) {
        return found->c_str();
    }
    return interned.texts.size() < kMaxTexts ? interned.texts.emplace(text).first->c_str() : nullptr;
}

}  // namespace Common
