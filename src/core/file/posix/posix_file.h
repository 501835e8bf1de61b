#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include <corvalux/core/file/file.h>

/// The data operations and control requests of a file, on a descriptor that this class only borrows.
class posix_base_file : public rio_file {
public:
    explicit posix_base_file(int descriptor) : descriptor_(descriptor) {}

    int Descriptor() const { return descriptor_; }

    using i_file::Read;
    using o_file::Write;
    void Read(void* buffer, std::size_t count, std::size_t* done) override;
    void Write(const void* buffer, std::size_t count, std::size_t* done) override;
    void Flush() override;
    void Truncate(std::int64_t length) override;

    std::int64_t SetPosition(std::int64_t position) override;
    std::int64_t Move(std::int64_t delta) override;
    std::int64_t SeekEnd(std::int64_t delta) override;

    void IOCTL(void* request) override;

private:
    std::int64_t Seek(std::int64_t offset, int whence);

    const int descriptor_;
};

/// A file that the Linux support service has opened, and through which it is locked and closed.
class posix_file final : public posix_base_file {
public:
    /// Takes over a descriptor that the caller has opened with `flags`, but without O_TRUNC, even on failure. See i_dir
    /// for `locking`. O_TRUNC among the flags truncates the file, once it is locked where this takes the lock. `file`
    /// is set only on success.
    static Common::Error Adopt(std::unique_ptr<rio_file>& file, int descriptor, const std::string& path, int flags,
                               bool locking);

    /// Takes over the descriptor. Without `locking`, the three lock operations do nothing.
    posix_file(int descriptor, bool locking) : posix_base_file(descriptor), locking_(locking) {}
    ~posix_file() override;

    void LockShared(std::uint64_t offset, std::uint64_t length, bool wait) override;
    void LockExclusive(std::uint64_t offset, std::uint64_t length, bool wait) override;
    void Unlock(std::uint64_t offset, std::uint64_t length) override;

private:
    void Lock(short type, std::uint64_t offset, std::uint64_t length, bool wait);

    const bool locking_;
};
