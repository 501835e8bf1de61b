#pragma once

#include <cstddef>
#include <cstdint>

#include <corvalux/core/file/file_object.h>

// The prefix of a class says what it can do: i reads, o writes, s knows its size, r has random access.

/// A source of bytes.
class i_file : public virtual file_object {
public:
    /// Reads up to `count` bytes and stores their number in `*done`. A short count without an error is the end.
    virtual void Read(void* buffer, std::size_t count, std::size_t* done) = 0;

    /// Reads exactly `count` bytes, or records "The end of the file has been reached."
    void Read(void* buffer, std::size_t count);
};

/// A sink for bytes.
class o_file : public virtual file_object {
public:
    /// Writes up to `count` bytes and stores their number in `*done`. A short count without an error means that the
    /// medium takes no more.
    virtual void Write(const void* buffer, std::size_t count, std::size_t* done) = 0;

    /// Writes all `count` bytes, or records "The disk is full."
    void Write(const void* buffer, std::size_t count);

    /// Forces what was written on to the medium.
    virtual void Flush() {}
};

/// A file that knows its size and can start again.
class sized_file : public virtual file_object {
public:
    /// Goes back to the first byte.
    virtual void Reset() = 0;
    virtual std::uint64_t GetSize() = 0;
};

/// A file with a position. The three moves return the new position, or 0 after a failure; they work even while an
/// error is held.
class raccess_file : public virtual sized_file {
public:
    void Reset() override;
    std::uint64_t GetSize() override;

    virtual std::int64_t SetPosition(std::int64_t position) = 0;
    virtual std::int64_t Move(std::int64_t delta) = 0;
    virtual std::int64_t SeekEnd(std::int64_t delta) = 0;

    /// Gives up a byte-range lock. The default records "not supported".
    virtual void Unlock(std::uint64_t offset, std::uint64_t length);
};

class si_file : public i_file, public virtual sized_file {};

class ri_file : public si_file, public virtual raccess_file {
public:
    /// Takes a shared lock on a byte range until Unlock or the file's destruction; length 0 reaches to the end, however
    /// far the file grows. Without `wait`, a conflict fails at once. The default records "not supported".
    virtual void LockShared(std::uint64_t offset, std::uint64_t length, bool wait);
};

class ro_file : public o_file, public virtual raccess_file {
public:
    /// Cuts the file to `length` bytes, or extends it with zeros. The position stays.
    virtual void Truncate(std::int64_t length) = 0;

    /// As ri_file::LockShared, for a lock that admits no other.
    virtual void LockExclusive(std::uint64_t offset, std::uint64_t length, bool wait);
};

class rio_file : public ri_file, public ro_file {};
