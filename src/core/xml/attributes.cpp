#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <corvalux/core/xml/attributes.h>

namespace {

constexpr std::size_t kHeaderSize = 8;

}  // namespace

xml_attributes::xml_attributes(const xml_attributes& other) {
    *this = other;
}

xml_attributes& xml_attributes::operator=(const xml_attributes& other) {
    if (this != &other && other.block_ != nullptr) {
        const Entry* const entries = other.Entries();
        const std::size_t count = other.size();
        const auto* const text = reinterpret_cast<const char16_t*>(entries + count);
        const std::size_t characters = entries[count - 1].start + entries[count - 1].length;
        Assign(entries, count, {text, characters});
    } else if (this != &other) {
        Free();
    }
    return *this;
}

xml_attributes::~xml_attributes() {
    Free();
}

xml_attributes::const_iterator xml_attributes::find(std::string_view name) const noexcept {
    const Entry* const entries = Entries();
    const Entry* const last = entries + size();
    const Entry* const found = std::lower_bound(
        entries, last, name, [](const Entry& entry, std::string_view key) { return entry.name.view() < key; });
    return {*this, found != last && found->name == name ? static_cast<std::size_t>(found - entries) : size()};
}

void xml_attributes::Set(const xml_name& name, std::u16string_view value) {
    // The value may be one of ours, so the old block stays until the new one is made.
    std::vector<Entry> entries;
    std::u16string text;
    const auto add = [&](const xml_name& entryName, std::u16string_view entryValue) {
        entries.push_back(
            {entryName, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(entryValue.size())});
        text.append(entryValue);
    };
    bool placed = false;
    for (std::size_t i = 0; i < size(); ++i) {
        const Entry& old = Entries()[i];
        if (!placed && !(old.name.view() < name.view())) {
            placed = true;
            add(name, value);
            if (old.name == name.view()) {
                continue;
            }
        }
        add(old.name, At(i).second);
    }
    if (!placed) {
        add(name, value);
    }
    Assign(entries.data(), entries.size(), text);
}

bool operator==(const xml_attributes& a, const xml_attributes& b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x == y; });
}

xml_attributes::value_type xml_attributes::At(std::size_t index) const noexcept {
    const Entry* const entries = Entries();
    const auto* const text = reinterpret_cast<const char16_t*>(entries + size());
    const Entry& entry = entries[index];
    return {entry.name.view(), {text + entry.start, entry.length}};
}

xml_attributes::Entry* xml_attributes::Entries() const noexcept {
    return block_ == nullptr ? nullptr : reinterpret_cast<Entry*>(reinterpret_cast<char*>(block_) + kHeaderSize);
}

void xml_attributes::Assign(const Entry* entries, std::size_t count, std::u16string_view characters) {
    if (count == 0) {
        Free();
        return;
    }
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        characters.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("xml_attributes");
    }
    auto* const block =
        static_cast<Block*>(::operator new(kHeaderSize + count * sizeof(Entry) + characters.size() * sizeof(char16_t)));
    block->count = static_cast<std::uint32_t>(count);
    auto* const stored = reinterpret_cast<Entry*>(reinterpret_cast<char*>(block) + kHeaderSize);
    std::uint32_t start = 0;
    auto* const text = reinterpret_cast<char16_t*>(stored + count);
    for (std::size_t i = 0; i < count; ++i) {
        new (&stored[i]) Entry{entries[i].name, start, entries[i].length};
        std::memcpy(text + start, characters.data() + entries[i].start, entries[i].length * sizeof(char16_t));
        start += entries[i].length;
    }
    Free();
    block_ = block;
}

void xml_attributes::Free() noexcept {
    Entry* const entries = Entries();
    for (std::size_t i = 0; i < size(); ++i) {
        entries[i].~Entry();
    }
    ::operator delete(block_);
    block_ = nullptr;
}
