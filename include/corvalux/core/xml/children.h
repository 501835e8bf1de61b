#pragma once

#include <cstddef>
#include <cstdint>

struct xml_tag;
namespace Xml {
class TreeBuilder;
}

/// The child elements of an element, in document order, in one block of memory. It only lists them: the element owns
/// them. Adding to the end costs a constant on average.
class xml_children {
public:
    xml_children() noexcept = default;
    xml_children(const xml_children&) = delete;
    xml_children& operator=(const xml_children&) = delete;
    ~xml_children();

    std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
    bool empty() const noexcept { return size() == 0; }

    xml_tag* const* begin() const noexcept { return block_ == nullptr ? nullptr : block_->items; }
    xml_tag* const* end() const noexcept { return begin() + size(); }
    xml_tag* operator[](std::size_t index) const noexcept { return begin()[index]; }
    xml_tag* front() const noexcept { return begin()[0]; }
    xml_tag* back() const noexcept { return end()[-1]; }

    void insert(std::size_t index, xml_tag* child);
    void push_back(xml_tag* child) { insert(size(), child); }
    void erase(std::size_t index) noexcept;
    void pop_back() noexcept { erase(size() - 1); }

private:
    friend class Xml::TreeBuilder;

    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
        xml_tag* items[1];
    };

    /// Replaces the list, which must be empty, by exactly these.
    void Assign(xml_tag* const* children, std::size_t count);

    Block* block_ = nullptr;
};
