#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <corvalux/core/tls/cert_iterator.h>

namespace Network {

/// Walks a list of objects, which live as long as it does.
template <typename T>
class ListIterator final : public CertIterator<T> {
public:
    using List = std::vector<std::unique_ptr<T>>;

    explicit ListIterator(List objects) : objects_(std::move(objects)) {}

    void Next() override {
        if (IsValid()) {
            ++position_;
        }
    }

    bool IsValid() const override { return position_ < objects_.size(); }
    T* Current() const override { return IsValid() ? objects_[position_].get() : nullptr; }

private:
    const List objects_;
    std::size_t position_ = 0;
};

/// An iterator that owns `objects`.
template <typename T>
std::unique_ptr<CertIterator<T>> Iterate(std::vector<std::unique_ptr<T>> objects) {
    return std::make_unique<ListIterator<T>>(std::move(objects));
}

}  // namespace Network
