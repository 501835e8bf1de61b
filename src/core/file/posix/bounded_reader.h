#pragma once

#include <algorithm>
#include <cstdint>

#include <corvalux/core/file/file.h>

/// Reads no more of a file than the size that it had when it was opened: another account that keeps it growing, or
/// makes it huge and sparse, cannot keep a reader at it for good.
class bounded_reader final : public i_file {
public:
    bounded_reader(i_file& file, std::uint64_t size) : file_(file), left_(size) {}

    void Read(void* buffer, std::size_t count, std::size_t* done) override {
        *done = 0;
        if (HasError()) {
            return;
        }
        file_.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(count, left_)), done);
        left_ -= *done;
        if (file_.HasError()) {
            SetError(file_.TakeError());
        }
    }

private:
    i_file& file_;
    std::uint64_t left_;
};
