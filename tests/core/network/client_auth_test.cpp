#include "core/network/client_auth.h"

#include <gmock/gmock.h>

#include <corvalux/base/bytes.h>

namespace Network {
namespace {

using testing::ElementsAre;

std::unique_ptr<ClientAuthHandler> Handler(std::uint32_t kind, const char16_t* user, const char16_t* password) {
    return GetDefaultClientAuthProvider().CreateHandler(ClientAuthKind{kind}, nullptr, user, password);
}

TEST(ClientAuth, BlobIsHandedOutOnceAndOnlyWhole) {
    const auto handler = Handler(0, u"u", u"\u20AC");
    EXPECT_EQ(handler->GetSize(), 8U);

    Common::Bytes buffer(9, 0xEE);
    std::uint32_t size = 7;
    EXPECT_EQ(handler->GetToken(buffer.data(), size), ClientAuthStatus::Failure);
    EXPECT_EQ(buffer, Common::Bytes(9, 0xEE));

    size = 9;
    EXPECT_EQ(handler->GetToken(buffer.data(), size), ClientAuthStatus::Success);
    EXPECT_EQ(size, 8U);
    EXPECT_THAT(buffer, ElementsAre('u', 0, 0, 0, 0xAC, 0x20, 0, 0, 0xEE));
    EXPECT_EQ(handler->GetToken(buffer.data(), size), ClientAuthStatus::Failure);
}

TEST(ClientAuth, NullNamesCountAsEmpty) {
    EXPECT_EQ(Handler(0, nullptr, nullptr)->GetSize(), 4U);
}

TEST(ClientAuth, OtherKindsHoldNoBlob) {
    for (const std::uint32_t kind : {1, 32, 64}) {
        const auto handler = Handler(kind, u"user", u"password");
        std::uint32_t size = 100;
        EXPECT_EQ(handler->GetSize(), 0U);
        EXPECT_EQ(handler->GetToken(nullptr, size), kind == 1 ? ClientAuthStatus::Failure : ClientAuthStatus::Success);
        EXPECT_EQ(size, 100U);
    }
}

}  // namespace
}  // namespace Network
