#include "core/registry/key_file_contents.h"

#include <corvalux/core/xml/reader.h>

namespace Common::Registry {
namespace {

constexpr std::size_t kCopyBlockSize = 16 * 1024;

}  // namespace

Error ReadAll(i_file& file, MemoryFile& contents) {
    char block[kCopyBlockSize];
    std::size_t done = 0;
    do {
        file.Read(block, sizeof block, &done);
        contents.Write(block, done);
    } while (done == sizeof block && !file.HasError() && !contents.HasError());
    return file.HasError() ? file.GetError() : contents.GetError();
}

std::unique_ptr<xml_tag> LoadDocument(MemoryFile& contents) {
    contents.Reset();
    std::unique_ptr<xml_tag> document = xml_load_document(&contents);
    contents.ClearError();
    return document;
}

}  // namespace Common::Registry
