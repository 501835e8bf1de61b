/*
 * Checks the conversion between peer types and component codes in both directions.
 */
#include <map>

#include <gtest/gtest.h>

#include <corvalux/core/tls/peer_type.h>

namespace Corvalux {
namespace {

TEST(PeerType, ConvertsToAndFromComponentCodes) {
    std::map<std::uint32_t, PeerType> peerTypes{{33, 3}, {34, 4}, {35, 2}, {43, 7}, {45, 5}, {46, 6}};
    std::map<PeerType, std::uint32_t> codes{{2, 35}, {3, 33}, {4, 34}, {5, 45}, {6, 46}, {7, 43}};
    for (std::uint32_t number = 0; number <= 100; ++number) {
        // Indexing a map with a missing key yields 0, so a number without a partner, such as 36,
        // must convert to 0.
        EXPECT_EQ(ComponentCodeToPeerType(number), peerTypes[number]) << number;
        EXPECT_EQ(PeerTypeToComponentCode(number), codes[number]) << number;
    }
}

}  // namespace
}  // namespace Corvalux
