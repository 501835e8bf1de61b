#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

/// The UTF-8 name of an element or an attribute. A copy shares the bytes, so a document that uses one name many times
/// holds it once. The bytes never change; any thread may copy or drop a name while another does the same.
class xml_name {
public:
    xml_name() noexcept = default;
    xml_name(std::string_view name);
    xml_name(const char* name) : xml_name(std::string_view(name)) {}
    xml_name(const std::string& name) : xml_name(std::string_view(name)) {}

    xml_name(const xml_name& other) noexcept;
    xml_name(xml_name&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    xml_name& operator=(xml_name other) noexcept;
    ~xml_name();

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }

    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return block_ == nullptr; }

    friend bool operator==(const xml_name& name, std::string_view text) noexcept { return name.view() == text; }
    /// A template, so that no conversion makes it a candidate where one side is text.
    template <std::same_as<xml_name> Name>
    friend bool operator==(const Name& a, const Name& b) noexcept {
        return a.view() == b.view();
    }

private:
    struct Block;
    Block* block_ = nullptr;
};
