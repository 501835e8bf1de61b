#include "base/catch_error.h"

#include <cxxabi.h>

#include <exception>
#include <new>

namespace Common {

Error CurrentException(const ErrorLocation& location) {
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        // A thread that is cancelled or exits unwinds like this, and glibc aborts if that is held up.
        throw;
    } catch (const Error& error) {
        if (error) {
            return error;
        }
    } catch (const std::bad_alloc&) {
        return {kOutOfMemoryCode, location};
    } catch (const std::exception& exception) {
        return {kForeignExceptionCode, exception.what(), location};
    } catch (...) {
        // Nothing more can be learnt about it.
    }
    return {kForeignExceptionCode, "Unknown exception.", location};
}

}  // namespace Common
