#include "ipc/message/buffer_reader.h"

#include <algorithm>
#include <cstring>

#include <corvalux/core/catalog/errors.h>

namespace Corvalux {

std::size_t BufferReader::TotalSize(std::span<const Imp::BufferRef> chunks) {
    std::size_t total = 0;
    for (const Imp::BufferRef& chunk : chunks) {
        total += chunk.size;
    }
    return total;
}

void BufferReader::ReadBuffer(void* destination, std::size_t count) {
    if (!IsOk()) {
        return;
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    while (count > 0 && !IsEnd()) {
        const Common::ByteView ahead = Ahead();
        const std::size_t step = std::min(count, ahead.size());
        std::memcpy(out, ahead.data(), step);
        Advance(step);
        out += step;
        count -= step;
    }
    if (count > 0) {
        Fail();
    }
}

void BufferReader::ReadInto(Imp::BufferRef& target) {
    ReadBuffer(target.data.get() + target.size, target.capacity - target.size);
    if (IsOk()) {
        target.size = target.capacity;
    }
}

Imp::BufferRef BufferReader::ReadCopy(std::uint32_t count) {
    if (count == 0 || !Require(count)) {
        return {};
    }
    Imp::BufferRef copy = Imp::BufferRef::Allocate(count);
    ReadInto(copy);
    return copy;
}

Imp::BufferRef BufferReader::ReadShared(std::uint32_t count) {
    if (count == 0 || !Require(count)) {
        return {};
    }
    if (Ahead().size() < count) {
        return ReadCopy(count);
    }
    Imp::BufferRef shared = chunks_.front().Slice(offset_, count);
    Advance(count);
    return shared;
}

std::string BufferReader::ReadString() {
    return std::string(Common::AsText(ReadShared(Read<std::uint32_t>()).View()));
}

std::u16string BufferReader::ReadWString() {
    const Imp::BufferRef bytes = ReadShared(Read<std::uint32_t>());
    std::u16string text(bytes.size / sizeof(char16_t), u'\0');
    std::copy_n(bytes.data.get(), text.size() * sizeof(char16_t), reinterpret_cast<std::uint8_t*>(text.data()));
    return text;
}

Common::Error BufferReader::ReadError() {
    const Imp::BufferRef record = ReadShared(Read<std::uint32_t>());
    if (record.size == 0) {
        return error_;
    }
    if (Common::Error carried = Common::Error::Deserialize(record.View())) {
        return carried;
    }
    // What is too damaged to read comes out as success, and would pass a failed request off as done.
    if (Common::Error::IsDamagedRecord(record.View())) {
        Fail();
    }
    return error_;
}

bool BufferReader::Require(std::size_t count) {
    if (IsOk() && count > remaining_) {
        Fail();
    }
    return IsOk();
}

Common::ByteView BufferReader::Ahead() {
    while (offset_ == chunks_.front().size) {
        chunks_ = chunks_.subspan(1);
        offset_ = 0;
    }
    return chunks_.front().View().subspan(offset_);
}

void BufferReader::Advance(std::size_t count) {
    offset_ += static_cast<std::uint32_t>(count);
    remaining_ -= count;
}

void BufferReader::Fail() {
    error_ = Errors::UnexpectedEndOfStream(Common::Here("ReadBuffer"));
}

}  // namespace Corvalux
