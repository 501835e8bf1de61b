#pragma once

#include <functional>

#include "ipc/rpc/work_table.h"

namespace Corvalux {

/// Called once a request has been admitted and its work made, just before the work enters the table. It is the
/// handler's one seam: a test acts here, as a session's end or a stop could, between the two.
void BeforeWorkEntry(const CallId& call);

namespace Detail {

using AdmissionHook = std::function<void(const CallId& call)>;

/// Set or clear the hook only while no request is on its way in.
void SetAdmissionHook(AdmissionHook hook);

}  // namespace Detail
}  // namespace Corvalux
