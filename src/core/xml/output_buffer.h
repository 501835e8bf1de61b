#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include <corvalux/core/file/file.h>

namespace Xml {

/// Gathers the many small pieces of a document into few large writes. Failures are left in the file's last error.
class OutputBuffer {
public:
    static constexpr std::size_t kCapacity = 32768;

    explicit OutputBuffer(o_file& file) : file_(file) {}

    /// Room for `count` bytes, at most `kCapacity`. What is put there counts only after `Commit`.
    char* Reserve(std::size_t count) {
        if (count > kCapacity - size_) {
            Drain();
        }
        return bytes_.get() + size_;
    }

    void Commit(std::size_t count) { size_ += count; }

    void Append(char byte) {
        *Reserve(1) = byte;
        Commit(1);
    }

    void Append(std::string_view bytes) {
        if (bytes.size() > kCapacity) {
            Drain();
            WriteThrough(bytes);
            return;
        }
        std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
        Commit(bytes.size());
    }

    /// Hands what has been gathered to the file. The destructor does not.
    void Drain() {
        WriteThrough({bytes_.get(), size_});
        size_ = 0;
    }

private:
    void WriteThrough(std::string_view bytes) {
        if (!bytes.empty() && !file_.HasError()) {
            file_.Write(bytes.data(), bytes.size());
        }
    }

    o_file& file_;
    const std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(kCapacity);
    std::size_t size_ = 0;
};

}  // namespace Xml
