#pragma once

#include <functional>

// The linker routes two calls of the file layer through these hooks. Set one only while no other thread is at work.
namespace Testing {

/// Runs before each request for a lock. A result other than 0 is the errno value with which the request fails.
inline std::function<int(bool exclusive)> beforeLock;

/// Stands in for fsync(). The real one would only make the tests slow: what a killed process wrote is not lost.
inline std::function<int(int descriptor)> onSync;

}  // namespace Testing
