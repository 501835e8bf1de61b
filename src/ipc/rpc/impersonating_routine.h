#pragma once

#include <memory>

#include <corvalux/core/security/token.h>
#include <corvalux/ipc/rpc/routine.h>

namespace Core {

/// A routine that runs `routine` as the user of `token`. When the thread cannot take that identity, Run throws the
/// Common::Error and the routine does not run at all.
std::unique_ptr<Routine> MakeImpersonatingRoutine(std::unique_ptr<Routine> routine, const Security::Token& token);

}  // namespace Core
