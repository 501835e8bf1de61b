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
    std::ranges::sort(pairs_, {}, key);
    const auto repeated = std::ranges::unique(pairs_, {}, key);
    pairs_.erase(repeated.begin(), repeated.end());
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
    std::ranges::sort(identifiers_);
    const auto repeated = std::ranges::unique(identifiers_);
    identifiers_.erase(repeated.begin(), repeated.end());
    identifiers_.shrink_to_fit();
}

bool SessionRules::AllowsPair(std::string_view first, std::string_view second) const {
    const auto found = std::ranges::equal_range(pairs_, std::tuple(first, second), {}, [this](const Pair& pair) {
        return std::tuple(FirstOf(pair), SecondOf(pair));
    });
    return found.empty() == invertPairs;
}

bool SessionRules::AllowsIdentifier(const Common::Guid& id) const {
    return std::ranges::binary_search(identifiers_, id) != invertIdentifiers;
}

}  // namespace Corvalux
