#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include <corvalux/core/file/file.h>

/// A read-only file over borrowed memory, which must outlive it. Outside the buffer there is nothing to read.
template <typename Element>
class buf_ifile final : public ri_file {
public:
    buf_ifile(const Element* data, std::size_t count) : bytes_(std::as_bytes(std::span(data, count))) {}

    using i_file::Read;
    void Read(void* buffer, std::size_t count, std::size_t* done) override {
        *done = position_ < bytes_.size() ? std::min<std::size_t>(count, bytes_.size() - position_) : 0;
        if (*done != 0) {
            std::memcpy(buffer, &bytes_[position_], *done);
            position_ += *done;
        }
    }

    std::int64_t SetPosition(std::int64_t position) override { return MoveFrom(0, position); }
    std::int64_t Move(std::int64_t delta) override { return MoveFrom(position_, delta); }
    std::int64_t SeekEnd(std::int64_t delta) override { return MoveFrom(bytes_.size(), delta); }

private:
    std::int64_t MoveFrom(std::uint64_t origin, std::int64_t delta) {
        position_ = origin + static_cast<std::uint64_t>(delta);
        return static_cast<std::int64_t>(position_);
    }

    const std::span<const std::byte> bytes_;
    // Unsigned, so that no move can overflow; a negative position is then far beyond the end.
    std::uint64_t position_ = 0;
};
