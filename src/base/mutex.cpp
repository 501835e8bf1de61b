/*
 * Reports through SafeAssert an unlock that probably came from a non-owner thread.
 */
#include <corvalux/base/mutex.h>
#include <corvalux/base/safe_assert.h>

namespace Common {

void StaticMutex::ReportForeignUnlock() {
    SafeAssert("ret == 0 && \"Probably unlock from non-owner thread!\"");
}

}  // namespace Common
