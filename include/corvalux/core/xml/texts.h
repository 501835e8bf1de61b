#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Xml {
class TreeBuilder;
}

/// The texts of an element, UTF-16, all in one block of memory: there is always at least one. Reading one gives a
/// view that lasts until the texts change; writing one goes through `reference`. Adding an empty text at the end
/// costs a constant on average.
class xml_texts {
public:
    /// Stands for one text of a list that may be changed.
    class reference {
    public:
        reference(xml_texts& texts, std::size_t index) noexcept : texts_(texts), index_(index) {}
        reference& operator=(std::u16string_view text) {
            texts_.set(index_, text);
            return *this;
        }
        reference& operator=(const reference& other) { return *this = std::u16string_view(other); }
        operator std::u16string_view() const noexcept { return static_cast<const xml_texts&>(texts_)[index_]; }
        operator std::u16string() const { return std::u16string(std::u16string_view(*this)); }

        friend bool operator==(const reference& text, std::u16string_view other) noexcept {
            return std::u16string_view(text) == other;
        }

    private:
        xml_texts& texts_;
        const std::size_t index_;
    };

    /// One empty text.
    xml_texts() noexcept = default;
    xml_texts(const xml_texts& other);
    xml_texts& operator=(const xml_texts& other);
    ~xml_texts();

    std::size_t size() const noexcept { return block_ == nullptr ? 1 : block_->count; }

    std::u16string_view operator[](std::size_t index) const noexcept;
    reference operator[](std::size_t index) noexcept { return {*this, index}; }
    /// These throw `std::out_of_range` for an index beyond the last.
    std::u16string_view at(std::size_t index) const;
    reference at(std::size_t index);
    std::u16string_view front() const noexcept { return (*this)[0]; }
    reference front() noexcept { return (*this)[0]; }
    std::u16string_view back() const noexcept { return (*this)[size() - 1]; }
    reference back() noexcept { return (*this)[size() - 1]; }

    void set(std::size_t index, std::u16string_view text);
    /// Puts a text before the one at `index`; at `size()` it is the new last.
    void insert(std::size_t index, std::u16string_view text = {});
    /// The last text cannot be erased.
    void erase(std::size_t index);

    friend bool operator==(const xml_texts& a, const xml_texts& b) noexcept;

private:
    friend class Xml::TreeBuilder;

    struct Block {
        std::uint32_t count;
        /// Set when there is room to grow: the capacities are then the powers of two at or above what is held.
        std::uint32_t roomy;
    };

    /// `ends` are counted from the start of `characters`.
    void Assign(std::u16string_view characters, const std::uint32_t* ends, std::size_t count);
    /// One empty text again.
    void Clear() noexcept;
    template <typename TextOf>
    void Rebuild(std::size_t count, TextOf textOf, bool roomy);

    Block* block_ = nullptr;
};
