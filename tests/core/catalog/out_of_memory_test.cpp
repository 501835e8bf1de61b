#include <cerrno>
#include <new>

#include <corvalux/core/catalog/errors.h>

#include "support/errors.h"

namespace {

bool memoryIsOut = false;

}  // namespace

// The linker sends this program's calls of operator new here, which leaves a sanitizer's allocator in its place.
void* RealNew(std::size_t size) asm("__real__Znwm");
void* RealNew(std::size_t size, const std::nothrow_t&) asm("__real__ZnwmRKSt9nothrow_t");
void* FailingNew(std::size_t size) asm("__wrap__Znwm");
void* FailingNew(std::size_t size, const std::nothrow_t&) asm("__wrap__ZnwmRKSt9nothrow_t");

void* FailingNew(std::size_t size) {
    return memoryIsOut ? throw std::bad_alloc() : RealNew(size);
}

void* FailingNew(std::size_t size, const std::nothrow_t& tag) {
    return memoryIsOut ? nullptr : RealNew(size, tag);
}

namespace Corvalux {
namespace {

using Common::Here;

TEST(OutOfMemory, EveryWayOfBuildingAnErrorStillGivesAFailure) {
    const Common::Error shared = Errors::IpcDown(Here());

    memoryIsOut = true;
    const Common::Error errors[] = {
        Common::Error(1, Here()),
        Common::Error(1, "a text that needs memory of its own", Here()),
        Common::Success.WithErrno(ENOMEM),
        Errors::IpcDown(Here()),
        Errors::ConnectionTagNotFound(Here(), ~std::uint64_t{0}),
        Errors::UnknownRoute(Here(), "/a/route/that/needs/memory/of/its/own"),
        Errors::ResolveAddressFailed(Here(), "host.example"),
    };
    const Common::Error withoutItsCause = shared.WithErrno(ENOMEM);
    memoryIsOut = false;

    for (const Common::Error& error : errors) {
        EXPECT_CODE(error, Common::kOutOfMemoryCode);
    }
    EXPECT_CODE(withoutItsCause, Errors::IpcDown.code);
    // All of them are one node, which therefore must not take a cause.
    EXPECT_CODE(errors[0].WithCause(shared).Cause(), Errors::IpcDown.code);
    EXPECT_OK(errors[1].Cause());
}

}  // namespace
}  // namespace Corvalux
