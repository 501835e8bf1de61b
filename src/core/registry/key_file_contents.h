#pragma once

#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/core/file/file.h>
#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/xml/tag.h>

namespace Common::Registry {

/// Reads the whole file. Reading first and parsing afterwards tells a file that cannot be read from one that is
/// damaged.
Error ReadAll(i_file& file, MemoryFile& contents);

/// The document that the contents hold, or null if they do not parse.
std::unique_ptr<xml_tag> LoadDocument(MemoryFile& contents);

}  // namespace Common::Registry
