#pragma once

#include <string>

/// A path that leads to the very file that a descriptor holds, also one opened with O_PATH. What is done by this path
/// reaches that file, never what has since come to stand at its name; it is how calls that take no such descriptor,
/// like chmod and utimensat, are made on one.
inline std::string DescriptorPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}
