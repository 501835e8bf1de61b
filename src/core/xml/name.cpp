#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include <corvalux/core/xml/name.h>

struct xml_name::Block {
    std::atomic<std::size_t> references;
    std::size_t size;

    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

xml_name::xml_name(std::string_view name) {
    if (name.empty()) {
        return;
    }
    block_ = static_cast<Block*>(::operator new(sizeof(Block) + name.size()));
    new (block_) Block{1, name.size()};
    std::memcpy(block_->Bytes(), name.data(), name.size());
}

xml_name::xml_name(const xml_name& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) {
        block_->references.fetch_add(1, std::memory_order_relaxed);
    }
}

xml_name& xml_name::operator=(xml_name other) noexcept {
    std::swap(block_, other.block_);
    return *this;
}

xml_name::~xml_name() {
    if (block_ != nullptr && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
}

std::string_view xml_name::view() const noexcept {
    // Never a null pointer, which some C functions refuse even with no bytes.
    return block_ == nullptr ? std::string_view("", 0) : std::string_view(block_->Bytes(), block_->size);
}
