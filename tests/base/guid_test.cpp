#include <sys/resource.h>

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
