#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <corvalux/corvalux.h>

namespace Bench {

/// A logged-in connection on which one text is echoed again and again by the example's remote call. Every call is a
/// new job, which the server runs as the caller, and fails unless the text comes back.
class CallLink {
public:
    CallLink(const Corvalux::ConnectSettings& settings, std::u16string text);

    /// Calls from this thread and waits.
    void Call() const;

    /// Each keeps `depth` calls under way, and returns when none is left. `again` runs under a lock at the end of each
    /// call, and says whether to make another.
    /// The first starts the next job from the handler of the last. The second has `depth` threads that each Call.
    void StreamFromHandlers(std::size_t depth, const std::function<bool()>& again) const;
    void StreamFromThreads(std::size_t depth, const std::function<bool()>& again) const;

private:
    const std::u16string text_;
    const std::unique_ptr<Binding::AccessPoint> server_;
};

}  // namespace Bench
