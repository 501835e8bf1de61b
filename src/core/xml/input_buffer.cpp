/*
 * Reads a file in blocks and keeps the bytes from the mark on in one array, so that a token stays
 * in one piece across reads. Fill reads until enough bytes lie ahead or the input ends; before
 * each read MakeRoomForRead moves the marked bytes to the front and counts the lines of those it
 * drops.
 */
#include "core/xml/input_buffer.h"

#include <algorithm>
#include <cstring>

#include <corvalux/core/file/file.h>

namespace Xml {
namespace {

constexpr std::size_t kReadSize = 32768;
// Room for the start of a token that a read cut in two. Only a longer one makes the buffer grow.
constexpr std::size_t kCarryOverSize = 256;
constexpr std::uint32_t kTabWidth = 8;

}  // namespace

void Position::AdvanceOver(std::string_view bytes) {
    for (std::size_t found; (found = bytes.find('\n')) != bytes.npos; bytes.remove_prefix(found + 1)) {
        ++line;
        column = 0;
    }
    for (std::size_t found; (found = bytes.find('\t')) != bytes.npos; bytes.remove_prefix(found + 1)) {
        column += static_cast<std::uint32_t>(found);
        // From column 3 a tab leads to 8, and from 8 to 16.
        column += kTabWidth - column % kTabWidth;
    }
    column += static_cast<std::uint32_t>(bytes.size());
}

InputBuffer::InputBuffer(i_file& file, std::string_view firstBytes)
    : file_(file),
      capacity_(firstBytes.size() + kCarryOverSize + kReadSize),
      bytes_(std::make_unique_for_overwrite<char[]>(capacity_ + 1)),
      end_(firstBytes.copy(bytes_.get(), firstBytes.size())) {
    bytes_[end_] = '\0';
}

Position InputBuffer::MarkPosition() const {
    Position position = firstBytePosition_;
    position.AdvanceOver({bytes_.get(), mark_});
    return position;
}

void InputBuffer::Fill(std::size_t count) {
    while (end_ - cursor_ < count && !exhausted_) {
        MakeRoomForRead();
        std::size_t done = 0;
        file_.Read(bytes_.get() + end_, kReadSize, &done);
        exhausted_ = done == 0 || file_.HasError();
        end_ += exhausted_ ? 0 : done;
        bytes_[end_] = '\0';
    }
}

void InputBuffer::MakeRoomForRead() {
    if (mark_ != 0) {
        // Must come before the move, as it counts over the bytes that the move overwrites.
        firstBytePosition_ = MarkPosition();
        std::memmove(bytes_.get(), bytes_.get() + mark_, end_ - mark_);
        cursor_ -= mark_;
        end_ -= mark_;
        mark_ = 0;
    }
    if (capacity_ - end_ < kReadSize) {
        // One doubling is enough: the capacity exceeds kReadSize from the start, so doubling
        // leaves at least that much free. The extra byte is for the closing NUL.
        auto larger = std::make_unique_for_overwrite<char[]>(2 * capacity_ + 1);
        std::copy_n(bytes_.get(), end_, larger.get());
        bytes_ = std::move(larger);
        capacity_ *= 2;
    }
}

}  // namespace Xml
