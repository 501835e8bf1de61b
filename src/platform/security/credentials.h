#pragma once

#include <linux/capability.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/security/identity.h"

namespace Platform {

/// What the kernel held for a thread before it switched: all that it takes to switch back.
///
/// Linux keeps credentials for each thread. It is glibc that applies a change to all of them, so the system calls are
/// made directly here.
class Credentials {
public:
    /// Those of the calling thread.
    static Credentials Read();

    /// Whether the calling thread runs under an identity that SwitchTo set up, on it or on a thread that it descends
    /// from.
    static bool ThreadIsSwitched();

    Identity GetIdentity() const { return {effectiveUser_, effectiveGroup_, groups_}; }

    /// Changes the calling thread, which must have these credentials, to `target`.
    /// Returns 0, or an errno value with the thread as it was.
    int SwitchTo(const Identity& target);

    /// Gives the calling thread these credentials again. Returns 0 or an errno value.
    int Restore() const;

private:
    using Capabilities = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

    enum class Effective { None, AsSaved, AllPermitted };

    bool SaveCapabilities();
    bool SetCapabilities(Effective effective) const;
    bool RestoreUserAndCapabilities() const;

    uid_t realUser_ = kUnchangedId;
    uid_t effectiveUser_ = kUnchangedId;
    uid_t savedUser_ = kUnchangedId;
    gid_t effectiveGroup_ = kUnchangedId;
    std::vector<gid_t> groups_;
    /// Only where the kernel does not drop and raise them by itself, as it does for root.
    std::optional<Capabilities> capabilities_;
};

/// For a thread whose identity could not be put right: it must not run on.
[[noreturn]] void AbortOnLostIdentity();

}  // namespace Platform
