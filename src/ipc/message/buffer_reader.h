#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/buffer.h>

namespace Corvalux {

/// Reads a list of buffers, which may split a value at any byte, as one stream.
///
/// The only failure is UnexpectedEndOfStream. It sticks, and every later read gives an empty result, so a parser can
/// read a whole layout and check once. A length is checked against the bytes that remain before anything is allocated.
class BufferReader {
public:
    /// Borrows the list.
    explicit BufferReader(std::span<const Imp::BufferRef> chunks) : chunks_(chunks), remaining_(TotalSize(chunks)) {}
    explicit BufferReader(const Imp::BufferList& chunks) : BufferReader(std::span<const Imp::BufferRef>(chunks)) {}
    explicit BufferReader(Imp::BufferList&&) = delete;

    bool IsEnd() const { return remaining_ == 0; }
    bool IsOk() const { return !error_; }
    Common::Error GetError() const { return error_; }

    /// When fewer than `count` bytes remain, it copies those and fails.
    void ReadBuffer(void* destination, std::size_t count);
    /// Fills what is unfilled. Its size changes only on success.
    void ReadInto(Imp::BufferRef& target);

    /// A number, a GUID or a block in its bytes; all zero on failure.
    template <typename T>
    T Read() {
        static_assert(std::has_unique_object_representations_v<T> && !std::is_same_v<T, bool>);
        T value{};
        ReadBuffer(&value, sizeof value);
        return IsOk() ? value : T{};
    }
    /// The same, but the reader stays where it is.
    template <typename T>
    T Peek() const {
        return BufferReader(*this).Read<T>();
    }

    /// The next `count` bytes in a new buffer.
    Imp::BufferRef ReadCopy(std::uint32_t count);
    /// The next `count` bytes, which are copied only if they span buffers.
    Imp::BufferRef ReadShared(std::uint32_t count);

    /// Each of these begins with its length in bytes, as a u32.
    std::string ReadString();
    /// An odd last byte is dropped.
    std::u16string ReadWString();
    /// The error that the stream carries, or the reader's own: IsOk tells which. A damaged record fails the reader.
    Common::Error ReadError();

private:
    static std::size_t TotalSize(std::span<const Imp::BufferRef> chunks);
    /// Whether `count` bytes remain; fails the reader if not.
    bool Require(std::size_t count);
    /// What is left of the first chunk that has anything left. There must be one.
    Common::ByteView Ahead();
    void Advance(std::size_t count);
    void Fail();

    /// The chunks from the current one on.
    std::span<const Imp::BufferRef> chunks_;
    std::uint32_t offset_ = 0;
    std::size_t remaining_;
    Common::Error error_;
};

}  // namespace Corvalux
