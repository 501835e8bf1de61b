/*
 * Checks the conversion of ASN.1 times to a number. Seconds puts a text, unvalidated, into an
 * ASN1_STRING of the given type and reduces the milliseconds that ConvertTime returns to whole
 * seconds.
 */
#include "core/tls/encoding.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/errors.h"

namespace Network {
namespace {

std::int64_t Seconds(int type, const char* text) {
    const Common::CHandle<ASN1_STRING, ASN1_STRING_free> time(ASN1_STRING_type_new(type));
    ASN1_STRING_set(time.get(), text, -1);
    return static_cast<std::int64_t>(ConvertTime(*time)) / 1000;
}

TEST(ConvertTime, FollowsTheCalendar) {
    // A UTCTime has two digits for the year: 49 is 2049 and 50 is 1950. The year 2000 has a 29
    // February, 2100 has none.
    const struct {
        int type;
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {V_ASN1_GENERALIZEDTIME, "19700101000000Z", 0},
        {V_ASN1_GENERALIZEDTIME, "197001010001Z", 60},
        {V_ASN1_GENERALIZEDTIME, "20000301000001.5Z", 951868801},
        {V_ASN1_GENERALIZEDTIME, "21000301000000Z", 4107542400},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", 253402300799},
        {V_ASN1_UTCTIME, "491231235959Z", 2524607999},
        {V_ASN1_UTCTIME, "500101000000Z", -631152000},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(Seconds(expected.type, expected.text), expected.seconds) << expected.text;
    }
}

TEST(ConvertTime, TimeWithoutZoneIsLocal) {
    // POSIX offsets count westward, so this zone is two hours ahead of UTC: 03:00 there is 01:00
    // UTC, or 3600 seconds.
    setenv("TZ", "EAST-2", 1);
    tzset();
    EXPECT_EQ(Seconds(V_ASN1_UTCTIME, "700101030000"), 3600);
}

TEST(ConvertTime, MalformedTimeIsRefused) {
    // In turn: month 13, month 0, no minutes, a sign in place of a digit, and nothing at all.
    for (const char* text : {"701301000000Z", "700001000000Z", "70010100Z", "70-101000000Z", ""}) {
        EXPECT_CODE(Testing::Thrown([&] { Seconds(V_ASN1_UTCTIME, text); }), 0x30002) << text;
    }
    EXPECT_CODE(Testing::Thrown([] { Seconds(V_ASN1_IA5STRING, "700101000000Z"); }), 0x30002);
}

}  // namespace
}  // namespace Network
