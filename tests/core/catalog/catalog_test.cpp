#include <dlfcn.h>

#include <atomic>
#include <cerrno>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/platform/resources.h>

#include "base/little_endian.h"
#include "core/catalog/message_module.h"
#include "support/errors.h"

namespace {

std::atomic<int> opensOfAModule = 0;
std::atomic<int> closes = 0;

template <typename Function>
Function* Real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// This program's calls of the resource service pass through here, and are counted.
ResourceApi::ModuleHandle* ResourceApi::OpenModule(const char16_t* path) {
    static auto* const real = Real<decltype(OpenModule)>("_ZN11ResourceApi10OpenModuleEPKDs");
    opensOfAModule += path != nullptr ? 1 : 0;
    return real(path);
}

void ResourceApi::CloseModule(ModuleHandle* module) {
    static auto* const real = Real<decltype(CloseModule)>("_ZN11ResourceApi11CloseModuleEPNS_12ModuleHandleE");
    ++closes;
    real(module);
}

namespace Corvalux {
namespace {

using Common::Here;
using Resources::MessageModule;

TEST(Catalog, LookupGoesBySlotAndLeavesErrnoAlone) {
    // In a language that sends the first lookup through files that are not there.
    setenv("LANGUAGE", "xx", 1);
    errno = EILSEQ;
    EXPECT_EQ(Resources::GetString(Resources::TextId{8 + 4 * 142}),
              std::u16string(u"IPC library client is not initialized."));
    EXPECT_EQ(errno, EILSEQ);
}

TEST(Catalog, KeepsOneHandleWithTheResourceServiceThroughEveryChangeOfLanguage) {
    Resources::GetString(Errors::IpcDown.textId);
    for (const char* language : {"de", "ja", "en", "de"}) {
        ResourceApi::SetLanguage(language);
    }
    EXPECT_EQ(opensOfAModule, 1);
    EXPECT_EQ(closes, 0);
    ResourceApi::SetLanguage(nullptr);
}

TEST(Catalog, PlainTextIsSharedAndArgumentsAreFilledIn) {
    EXPECT_EQ(Errors::IpcDown(Here()).Head()->GetText().data(), Errors::IpcDown.Text());
    EXPECT_EQ(Errors::ConnectionTagNotFound(Here(), ~std::uint64_t{0}).Text(),
              u"Connection with tag 18446744073709551615 not found.");
    EXPECT_EQ(Errors::PortMissing(Here(), "{1}", {}).Text(), u"Port is missing in address '{1}' (original: '').");
}

TEST(Catalog, ArgumentShowsNulsAndBytesThatAreNotUtf8EscapedRatherThanCut) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::u16string_view> cases[] = {
        {"/\xC0\x80"
         "abc"sv,
         u"'/\\xC0\\x80abc'"},
        {"/a\0b"sv, u"'/a\\x00b'"},
        {"/\xFF\xE2\x82"sv, u"'/\\xFF\\xE2\\x82'"},
        {"/t\xC0\xB1\\é€"sv, u"'/t\\xC0\\xB1\\é€'"},
    };
    for (const auto& [route, shown] : cases) {
        EXPECT_EQ(Errors::UnknownRoute(Here(), route).Text(), u"The route is unknown: " + std::u16string(shown) + u".");
    }
}

TEST(Catalog, AddressErrorKeepsATextOutsideAsciiIntact) {
    const Common::Error error =
        Common::Error::Deserialize(Common::Error::Serialize(Errors::ResolveAddressFailed(Here(), "bücher.例")));
    ASSERT_CODE(error, 0x2E50071);
    EXPECT_EQ(error.Text(), u"Failed to resolve address: bücher.例.");
    EXPECT_EQ(error.Head()->GetFieldNames(), "address,$module");
    EXPECT_STREQ(error.Head()->GetAnsiString("address"), "bücher.例");
}

TEST(MessageModule, OneInWhichALookupCouldGoAstrayIsRejected) {
    const auto* const start = static_cast<const std::uint8_t*>(MessageModule::BuiltIn().Start());
    const auto size = Common::Load<std::uint32_t>(start);
    const Common::Bytes english(start, start + size);
    ASSERT_TRUE(MessageModule::IsValid(english));
    EXPECT_FALSE(MessageModule::IsValid({start, 7}));

    const auto slot = static_cast<std::uint32_t>(Errors::IpcDown.textId);
    const std::pair<std::uint32_t, std::uint32_t> damages[] = {
        {0, size + 1}, {4, 974}, {slot, 0}, {slot, size}, {slot, 4001}, {slot, ~0U - 1}, {size - 4, ~0U}};
    for (const auto& [offset, value] : damages) {
        Common::Bytes damaged = english;
        Common::Store(&damaged[offset], value);
        EXPECT_FALSE(MessageModule::IsValid(damaged)) << offset << ' ' << value;
    }
}

}  // namespace
}  // namespace Corvalux
