#pragma once

#include <optional>
#include <string>
#include <vector>

#include <corvalux/base/bytes.h>

namespace ResourceApi {

/// The section ".zip" of an ELF file; nothing when the file has none or cannot be read.
std::optional<Common::Bytes> ReadArchive(const std::string& modulePath);

/// The first of these entries that the zip archive has; nothing when it has none, or that one is damaged.
std::optional<Common::Bytes> ExtractFirst(Common::ByteView archive, const std::vector<std::string>& names);

}  // namespace ResourceApi
