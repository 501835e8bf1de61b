#pragma once

#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/xml/tag.h>

#include "core/registry/file_accessor.h"

namespace Common::Registry {

/// The write-back of one key file: what a key's item held when it went, merged under the exclusive lock with what the
/// file holds then. It needs nothing of the tree, so it may run after the tree's lock is released.
class KeyFileWriteBack {
public:
    /// `loaded` is the document as it was loaded, or null; `current` the one that the key's items changed.
    KeyFileWriteBack(std::u16string name, std::unique_ptr<FileAccessor> accessor, std::unique_ptr<xml_tag> loaded,
                     std::unique_ptr<xml_tag> current);

    /// Writes the file back. A failure has nobody to be reported to, and goes to the log.
    void Run();

private:
    Error WriteBack();
    /// Writes the contents to the temporary file and puts that in place by `commit`.
    Error WriteTemp(MemoryFile& contents, Error (FileAccessor::*commit)());

    const std::u16string name_;
    const std::unique_ptr<FileAccessor> accessor_;
    const std::unique_ptr<xml_tag> originalData_;
    const std::unique_ptr<xml_tag> currentXmlData_;
};

}  // namespace Common::Registry
