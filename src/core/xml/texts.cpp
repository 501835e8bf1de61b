#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <corvalux/core/xml/texts.h>

namespace {

constexpr std::size_t kHeaderSize = 8;

/// The ends of the texts follow the header, and then their characters.
struct Layout {
    std::size_t countCapacity;
    std::size_t characterCapacity;

    std::size_t Bytes() const {
        return kHeaderSize + sizeof(std::uint32_t) * countCapacity + sizeof(char16_t) * characterCapacity;
    }
};

Layout LayoutOf(std::size_t count, std::size_t characters, bool roomy) {
    if (!roomy) {
        return {count, characters};
    }
    return {std::bit_ceil(count), characters == 0 ? 0 : std::bit_ceil(characters)};
}

std::uint32_t* EndsOf(void* block) {
    return reinterpret_cast<std::uint32_t*>(static_cast<char*>(block) + kHeaderSize);
}

}  // namespace

template <typename TextOf>
void xml_texts::Rebuild(std::size_t count, TextOf textOf, bool roomy) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < count; ++i) {
        characters += textOf(i).size();
    }
    if (count > std::numeric_limits<std::uint32_t>::max() / 2 ||
        characters > std::numeric_limits<std::uint32_t>::max() / 2) {
        throw std::length_error("xml_texts");
    }
    if (count == 1 && characters == 0 && !roomy) {
        ::operator delete(std::exchange(block_, nullptr));
        return;
    }
    const Layout layout = LayoutOf(count, characters, roomy);
    auto* const block = static_cast<Block*>(::operator new(layout.Bytes()));
    block->count = static_cast<std::uint32_t>(count);
    block->roomy = roomy ? 1 : 0;
    std::uint32_t* const ends = EndsOf(block);
    auto* const text = reinterpret_cast<char16_t*>(ends + layout.countCapacity);
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string_view piece = textOf(i);
        if (!piece.empty()) {
            std::memcpy(text + end, piece.data(), piece.size() * sizeof(char16_t));
        }
        end += piece.size();
        ends[i] = static_cast<std::uint32_t>(end);
    }
    // The pieces may have been views of the old block.
    ::operator delete(std::exchange(block_, block));
}

xml_texts::xml_texts(const xml_texts& other) {
    *this = other;
}

xml_texts& xml_texts::operator=(const xml_texts& other) {
    if (this != &other) {
        Rebuild(
            other.size(), [&other](std::size_t i) { return other[i]; }, false);
    }
    return *this;
}

void xml_texts::Clear() noexcept {
    ::operator delete(std::exchange(block_, nullptr));
}

xml_texts::~xml_texts() {
    ::operator delete(block_);
}

std::u16string_view xml_texts::operator[](std::size_t index) const noexcept {
    if (block_ == nullptr) {
        // Never a null pointer, which some C functions refuse even with no characters.
        return {u"", 0};
    }
    const std::uint32_t* const ends = EndsOf(block_);
    const Layout layout = LayoutOf(block_->count, ends[block_->count - 1], block_->roomy != 0);
    const auto* const text = reinterpret_cast<const char16_t*>(ends + layout.countCapacity);
    const std::uint32_t start = index == 0 ? 0 : ends[index - 1];
    return {text + start, ends[index] - start};
}

std::u16string_view xml_texts::at(std::size_t index) const {
    if (index >= size()) {
        throw std::out_of_range("xml_texts");
    }
    return (*this)[index];
}

xml_texts::reference xml_texts::at(std::size_t index) {
    static_cast<void>(std::as_const(*this).at(index));
    return (*this)[index];
}

void xml_texts::set(std::size_t index, std::u16string_view text) {
    Rebuild(
        size(), [&](std::size_t i) { return i == index ? text : std::as_const(*this)[i]; },
        block_ != nullptr && block_->roomy != 0);
}

void xml_texts::insert(std::size_t index, std::u16string_view text) {
    const std::size_t count = size();
    if (block_ != nullptr && block_->roomy != 0 && index == count && text.empty() && count < std::bit_ceil(count)) {
        std::uint32_t* const ends = EndsOf(block_);
        ends[count] = ends[count - 1];
        ++block_->count;
        return;
    }
    Rebuild(
        count + 1, [&](std::size_t i) { return i == index ? text : std::as_const(*this)[i < index ? i : i - 1]; },
        true);
}

void xml_texts::erase(std::size_t index) {
    const std::size_t count = size();
    if (count == 1) {
        return;
    }
    Rebuild(
        count - 1, [&](std::size_t i) { return std::as_const(*this)[i < index ? i : i + 1]; },
        block_ != nullptr && block_->roomy != 0);
}

bool operator==(const xml_texts& a, const xml_texts& b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

void xml_texts::Assign(std::u16string_view characters, const std::uint32_t* ends, std::size_t count) {
    Rebuild(
        count,
        [&](std::size_t i) {
            const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
            return characters.substr(start, ends[i] - start);
        },
        false);
}
