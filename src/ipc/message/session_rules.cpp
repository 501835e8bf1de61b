#include "ipc/message/session_rules.h"

#include <algorithm>
#include <tuple>

namespace Corvalux {
void SessionRules::Read(BufferReader& reader) {
    invertPairs = reader.Read<std::uint8_t>() != 0;
    invertIdentifiers = reader.Read<std::uint8_t>() != 0;
    ReadPairs(reader);
    ReadIdentifiers(reader);
}

void SessionRules::ReadPairs(BufferReader& reader) {
    // The count is the peer's: the vector grows with what really comes.
    const auto count = reader.Read<std::uint32_t>();
    for (std::uint32_t read = 0; read < count; ++read) {
        const std::string first = reader.ReadString();
        const std::string second = reader.ReadString();
        if (!reader.IsOk()) {
            break;
        }
        pairs_.push_back({static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(first.size()),
                          static_cast<std::uint32_t>(second.size())});
        texts_ += first;
        texts_ += second;
    }
    texts_.shrink_to_fit();
    SortPairs();
}

void SessionRules::SortPairs() {
    const auto key = [this](const Pair& pair) { return std::tuple(FirstOf(pair), SecondOf(pair)); };
    const auto before = [&key](const Pair& left, const Pair& right) { return key(left) < key(right); };
    const auto same = [&key](const Pair& left, const Pair& right) { return key(left) == key(right); };
    std::sort(pairs_.begin(), pairs_.end(), before);
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end(), same), pairs_.end());
    pairs_.shrink_to_fit();
}

void SessionRules::ReadIdentifiers(BufferReader& reader) {
    const auto count = reader.Read<std::uint32_t>();
    for (std::uint32_t read = 0; read < count; ++read) {
        const auto id = reader.Read<Common::Guid>();
        if (!reader.IsOk()) {
            break;
        }
        identifiers_.push_back(id);
    }
    std::sort(identifiers_.begin(), identifiers_.end());
    identifiers_.erase(std::unique(identifiers_.begin(), identifiers_.end()), identifiers_.end());
    identifiers_.shrink_to_fit();
}

bool SessionRules::AllowsPair(std::string_view first, std::string_view second) const {
    const auto sought = std::tuple(first, second);
    const auto found = std::lower_bound(
        pairs_.begin(), pairs_.end(), sought,
        [this](const Pair& pair, const auto& key) { return std::tuple(FirstOf(pair), SecondOf(pair)) < key; });
    const bool listed = found != pairs_.end() && std::tuple(FirstOf(*found), SecondOf(*found)) == sought;
    return listed != invertPairs;
}

bool SessionRules::AllowsIdentifier(const Common::Guid& id) const {
    return std::binary_search(identifiers_.begin(), identifiers_.end(), id) != invertIdentifiers;
}

}  // namespace Corvalux
