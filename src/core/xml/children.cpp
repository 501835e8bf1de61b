/*
 * Keeps a list of child pointers in one heap block, whose header holds the size and the capacity
 * in front of the items. When the block is full or absent, insert moves the list to a larger one,
 * while erase only closes the gap. The pointers are copied as raw memory, and the tags behind them
 * are not deleted here.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <corvalux/core/xml/children.h>

namespace {

constexpr std::size_t kHeaderSize = 8;

}  // namespace

xml_children::~xml_children() {
    ::operator delete(block_);
}

void xml_children::insert(std::size_t index, xml_tag* child) {
    const std::size_t count = size();
    if (block_ == nullptr || count == block_->capacity) {
        if (count == std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("xml_children");
        }
        // Starts at 4 and doubles, so a full block of 4 grows to 8. The upper bound keeps the
        // capacity within the header's 32 bits.
        const std::size_t capacity = std::max<std::size_t>(4, std::min<std::size_t>(2 * count, UINT32_MAX));
        auto* const grown = static_cast<Block*>(::operator new(kHeaderSize + capacity * sizeof(xml_tag*)));
        grown->size = static_cast<std::uint32_t>(count);
        grown->capacity = static_cast<std::uint32_t>(capacity);
        if (count != 0) {
            std::memcpy(grown->items, block_->items, count * sizeof(xml_tag*));
        }
        ::operator delete(std::exchange(block_, grown));
    }
    // The ranges overlap, hence memmove. An index equal to the count moves nothing and appends.
    std::memmove(block_->items + index + 1, block_->items + index, (count - index) * sizeof(xml_tag*));
    block_->items[index] = child;
    ++block_->size;
}

void xml_children::erase(std::size_t index) noexcept {
    std::memmove(block_->items + index, block_->items + index + 1, (size() - index - 1) * sizeof(xml_tag*));
    --block_->size;
}

void xml_children::Assign(xml_tag* const* children, std::size_t count) {
    if (count == 0) {
        return;
    }
    auto* const block = static_cast<Block*>(::operator new(kHeaderSize + count * sizeof(xml_tag*)));
    block->size = static_cast<std::uint32_t>(count);
    block->capacity = static_cast<std::uint32_t>(count);
    std::memcpy(block->items, children, count * sizeof(xml_tag*));
    ::operator delete(std::exchange(block_, block));
}
