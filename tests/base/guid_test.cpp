#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <corvalux/base/guid.h>

#include "base/unique_guid.h"
#include "support/errors.h"
#include "support/process.h"

namespace Common {
namespace {

TEST(Guid, TextFormIsUpperCaseAndReadsBackInEitherCase) {
    const Guid guid{0x0A1B2C3D, 0x4E5F, 0x0071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0x09}};
    EXPECT_EQ(guid.ToString(), "0A1B2C3D-4E5F-0071-8293-A4B5C6D7E809");

    Guid read;
    EXPECT_TRUE(ParseGuid("0a1b2c3d-4e5f-0071-8293-a4b5c6d7e809/more", read));
    EXPECT_FALSE(read.FromString("FFFFFFFF-FFFF-FFFF-FFFF-FFFF"));
    EXPECT_EQ(read, guid);

    std::memset(static_cast<void*>(&read), 0xAB, sizeof read);
    EXPECT_EQ(read.ToString(), "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
}

/// The C library's scanner defines what the text form accepts; it stands beside each case as a second witness.
TEST(Guid, TextIsReadAsTheScannerReadsItBlanksSignsAndShortFieldsIncluded) {
    constexpr Guid kUntouched{0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}};
    const struct {
        const char* text;
        std::optional<Guid> read;
    } kCases[] = {
        {"0a1b2c3d-4E5F-0071-8293-A4B5C6D7E809",
         Guid{0x0A1B2C3D, 0x4E5F, 0x0071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0x09}}},
        {" \t0A1B2C3D-4E5F-0071-8293-A4B5C6D7E809}",
         Guid{0x0A1B2C3D, 0x4E5F, 0x0071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0x09}}},
        {"1-2-3-4455-66778899AABB", Guid{1, 2, 3, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}}},
        {"0x1-+2-0X3-4 5-\n6 7 8 9 A B", Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 0xA, 0xB}}},
        {"-1-FFFF--0x2-0000-000000000000", Guid{0xFFFFFFFF, 0xFFFF, 0xFFFE, {}}},
        {"0x-1-2-3344-556677889900", Guid{0, 1, 2, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00}}},
        {"0A1B2C3D-4E5F-0071-8-93-A4B5C6D7E809", std::nullopt},
        {"{0A1B2C3D-4E5F-0071-8293-A4B5C6D7E809}", std::nullopt},
        {"0A1B2C3D4-4E5F-0071-8293-A4B5C6D7E809", std::nullopt},
        {"0A1B2C3D -4E5F-0071-8293-A4B5C6D7E809", std::nullopt},
        {"0A1B2C3D-4E5F-0071-8293-A4B5C6D7E8", std::nullopt},
        {"+-1-2-3-4455-66778899AABB", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : kCases) {
        SCOPED_TRACE(text);
        Guid read = kUntouched;
        EXPECT_EQ(read.FromString(text), expected.has_value());
        EXPECT_EQ(read, expected.value_or(kUntouched));

        Guid scanned = kUntouched;
        std::uint8_t* const b = scanned.Data4.data();
        const int fields =
            std::sscanf(text, "%8X-%4hX-%4hX-%2hhX%2hhX-%2hhX%2hhX%2hhX%2hhX%2hhX%2hhX", &scanned.Data1, &scanned.Data2,
                        &scanned.Data3, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7);
        EXPECT_EQ(fields == 11, expected.has_value());
        if (fields == 11) {
            EXPECT_EQ(scanned, read);
        }
    }
}

TEST(Guid, FormCheckAcceptsBracesAndBlanksButNothingMore) {
    EXPECT_TRUE(IsGuidString("{0a1b2c3d-4E5F-0071-8293-A4B5C6D7E809}"));
    EXPECT_TRUE(IsGuidString("0A1B2C3D 4E5F 0071 8293 A4B5C6D7E809"));
    for (const char* text : {"", "{", "0A1B2C3D-4E5F-0071-8293-A4B5C6D7E809 ", "{0A1B2C3D-4E5F-0071-8293-A4B5C6D7E809",
                             "0A1B2C3G-4E5F-0071-8293-A4B5C6D7E809"}) {
        EXPECT_FALSE(IsGuidString(text)) << text;
    }
}

/// The kernel's GUIDs, and those of each thread's own generator.
const std::pair<const char*, Guid (*)()> kMakers[] = {{"New", &Guid::New}, {"NewUniqueGuid", &NewUniqueGuid}};

TEST(Guid, NewOnesAreDistinctAndOfVersionFour) {
    for (const auto& [name, make] : kMakers) {
        SCOPED_TRACE(name);
        std::set<Guid> seen;
        for (int i = 0; i < 1000; ++i) {
            const Guid guid = make();
            ASSERT_TRUE(seen.insert(guid).second);
            ASSERT_EQ(guid.Data3 >> 12, 4);
            ASSERT_EQ(guid.Data4[0] >> 6, 2);
        }
    }
}

TEST(Guid, ForkedChildrenRepeatNobodyEvenWithoutAFreeDescriptor) {
    for (const auto& [name, make] : kMakers) {
        SCOPED_TRACE(name);
        make();
        const auto child = [make = make] {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_NOFILE, &none);
            std::puts(make().ToString().c_str());
            return 0;
        };
        const std::set<std::string> guids = {Testing::Process(child).ReadLine().value(),
                                             Testing::Process(child).ReadLine().value(), make().ToString()};
        EXPECT_EQ(guids.size(), 3U);
    }
}

}  // namespace
}  // namespace Common
