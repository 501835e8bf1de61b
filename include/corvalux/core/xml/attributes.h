#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <corvalux/core/xml/name.h>

namespace Xml {
class TreeBuilder;
}

/// The attributes of an element, ordered by the bytes of their names, all in one block of memory. Reading gives
/// views that last until the attributes change. Each change copies the block: an element has few attributes.
class xml_attributes {
public:
    /// A name and its value.
    using value_type = std::pair<std::string_view, std::u16string_view>;

    class const_iterator {
    public:
        struct Arrow {
            value_type pair;
            const value_type* operator->() const noexcept { return &pair; }
        };

        const_iterator(const xml_attributes& attributes, std::size_t index) noexcept
            : attributes_(&attributes), index_(index) {}
        value_type operator*() const noexcept { return attributes_->At(index_); }
        Arrow operator->() const noexcept { return {**this}; }
        const_iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.index_ == b.index_;
        }

    private:
        const xml_attributes* attributes_;
        std::size_t index_;
    };

    xml_attributes() noexcept = default;
    xml_attributes(const xml_attributes& other);
    xml_attributes& operator=(const xml_attributes& other);
    ~xml_attributes();

    std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->count; }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return {*this, 0}; }
    const_iterator end() const noexcept { return {*this, size()}; }
    const_iterator find(std::string_view name) const noexcept;

    /// Adds the attribute or replaces its value.
    void Set(const xml_name& name, std::u16string_view value);

    friend bool operator==(const xml_attributes& a, const xml_attributes& b) noexcept;

private:
    friend class Xml::TreeBuilder;

    struct Entry {
        xml_name name;
        std::uint32_t start;
        std::uint32_t length;
    };
    struct Block {
        std::uint32_t count;
        std::uint32_t unused;
    };

    value_type At(std::size_t index) const noexcept;
    Entry* Entries() const noexcept;
    /// Replaces the attributes by these, which are sorted and have distinct names; the values are counted from the
    /// start of `characters`.
    void Assign(const Entry* entries, std::size_t count, std::u16string_view characters);
    void Free() noexcept;

    Block* block_ = nullptr;
};
