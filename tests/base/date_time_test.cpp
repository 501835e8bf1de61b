#include <gtest/gtest.h>

#include <corvalux/base/date_time.h>

namespace Common {
namespace {

DateTime Utc(std::int64_t seconds, std::uint32_t nanoseconds = 0) {
    return {DateTime::Kind::Utc, seconds, nanoseconds};
}

std::string Shown(const DateTime& time) {
    char text[32];
    return {text, std::strftime(text, sizeof text, "%F %R", &time.Calendar())};
}

TEST(DateTime, IsValidFrom1601ToTheEndOfItsRange) {
    EXPECT_EQ(Shown(Utc(-11'644'473'600)), "1601-01-01 00:00");
    EXPECT_FALSE(Utc(-11'644'473'601).IsValid());
    EXPECT_TRUE(Utc(922'337'189'107'199).IsValid());
    EXPECT_FALSE(Utc(922'337'189'107'199).AddMinutes(1).IsValid());
    EXPECT_FALSE(Utc(0).AddMinutes(~std::uint64_t{0}).IsValid());
}

TEST(DateTime, MinutesCarryIntoLeapDaysYearsAndSummerTime) {
    EXPECT_EQ(Shown(Utc(1'709'163'000).AddMinutes(60)), "2024-02-29 00:30");
    EXPECT_EQ(Shown(Utc(1'704'066'600).AddMinutes(20)), "2024-01-01 00:10");

    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    DateTime local(DateTime::Kind::Local, 1'711'845'000, 0);
    EXPECT_EQ(Shown(local), "2024-03-31 01:30");
    EXPECT_EQ(Shown(local.AddMinutes(60)), "2024-03-31 03:30");

    setenv("TZ", "JST-9", 1);
    tzset();
    EXPECT_EQ(GetLocalTimeZoneOffsetMs(), -9 * 3'600'000);
}

TEST(DateTime, DifferenceAndOrderTakeTheFractionIntoAccount) {
    EXPECT_EQ(Utc(10).DiffMilliseconds(Utc(9, 999'000'000)), 1);
    EXPECT_EQ(Utc(9).DiffMilliseconds(Utc(10, 500'000'000)), -1500);
    EXPECT_EQ(Utc(9, 2).Compare(Utc(9, 1)), 1);
    EXPECT_EQ(DateTime::NowUtc().Nanoseconds() % 1'000'000, 0U);
}

}  // namespace
}  // namespace Common
