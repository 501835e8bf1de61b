#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <corvalux/base/guid.h>

#include "ipc/message/buffer_reader.h"

namespace Corvalux {

/// What a session's user may do, as "/session/userinfo" tells the client. It is kept about as compact as it came: the
/// texts of all pairs in one block, with their places in sorted order, and the identifiers sorted. A server that sends
/// many small pairs then costs the client little more than the message did, for as long as the access point lives.
class SessionRules {
public:
    bool invertPairs = false;
    bool invertIdentifiers = false;

    /// Reads the two flags and both sets, as the message lays them out. After a failure the rules hold what was
    /// complete before it.
    void Read(BufferReader& reader);

    bool AllowsPair(std::string_view first, std::string_view second) const;
    bool AllowsIdentifier(const Common::Guid& id) const;

private:
    struct Pair {
        std::uint32_t offset;  ///< In `texts_`, where the first text begins and the second follows.
        std::uint32_t firstLength;
        std::uint32_t secondLength;
    };

    std::string_view FirstOf(const Pair& pair) const { return {texts_.data() + pair.offset, pair.firstLength}; }
    std::string_view SecondOf(const Pair& pair) const {
        return {texts_.data() + pair.offset + pair.firstLength, pair.secondLength};
    }
    void ReadPairs(BufferReader& reader);
    void ReadIdentifiers(BufferReader& reader);
    void SortPairs();

    std::string texts_;
    std::vector<Pair> pairs_;
    std::vector<Common::Guid> identifiers_;
};

}  // namespace Corvalux
