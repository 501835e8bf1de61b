#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class i_file;

namespace Xml {

/// A place in a text. Every byte is one column, except that a tab moves on to the next multiple of 8.
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 0;

    void AdvanceOver(std::string_view bytes);
};

/// The bytes of a file as the lexer wants them: a cursor with a little look-ahead, and a mark behind it.
///
/// The buffered bytes are always followed by a NUL, so a loop over a class of bytes needs no test for the end. Bytes
/// before the mark are dropped at the next read, which is also when their lines are counted. A read that fails counts
/// as the end of the input.
class InputBuffer {
public:
    /// `firstBytes` are those that have been read from the file already.
    InputBuffer(i_file& file, std::string_view firstBytes);

    /// The bytes from the cursor on: at least `count` of them, unless the input ends first. This and every other
    /// call that looks ahead may move the bytes, so views that were handed out earlier become invalid.
    std::string_view Ahead(std::size_t count = 1) {
        if (end_ - cursor_ < count) {
            Fill(count);
        }
        return {bytes_.get() + cursor_, end_ - cursor_};
    }

    /// The byte at the cursor; NUL at the end of the input.
    char Peek() { return *Ahead().data(); }

    bool AtEnd() { return Ahead().empty(); }
    bool StartsWith(std::string_view literal) { return Ahead(literal.size()).starts_with(literal); }

    /// Moves over bytes that have been looked at.
    void Skip(std::size_t count) { cursor_ += count; }

    bool SkipIf(std::string_view literal) {
        const bool found = StartsWith(literal);
        Skip(found ? literal.size() : 0);
        return found;
    }

    void Mark() { mark_ = cursor_; }
    std::string_view SinceMark() const { return {bytes_.get() + mark_, cursor_ - mark_}; }
    Position MarkPosition() const;

private:
    void Fill(std::size_t count);
    void MakeRoomForRead();

    i_file& file_;
    std::size_t capacity_;
    std::unique_ptr<char[]> bytes_;
    std::size_t mark_ = 0;
    std::size_t cursor_ = 0;
    std::size_t end_;
    bool exhausted_ = false;
    Position firstBytePosition_;
};

}  // namespace Xml
