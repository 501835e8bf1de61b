#pragma once

#include <cstdint>

/// The short lower-case name of the file system whose statfs type is `magic`, or "". At most nine characters.
const char* GetFileSystemTypeName(std::uint32_t magic);
