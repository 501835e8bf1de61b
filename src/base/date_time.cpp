#include <utility>

#include <corvalux/base/date_time.h>
#include <corvalux/base/safe_assert.h>

#include "base/time_units.h"

namespace Common {
namespace {

/// 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kFirstSecond = -11'644'473'600;
constexpr std::int64_t kLastSecond = 922'337'189'107'199;

constexpr std::int64_t kSecondsPerMinute = 60;

DateTime Now(DateTime::Kind kind) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return {kind, now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec - now.tv_nsec % kNanosecondsPerMillisecond)};
}

}  // namespace

DateTime::DateTime(Kind kind, std::int64_t seconds, std::uint32_t nanoseconds) : kind_(kind) {
    const auto convert = kind == Kind::Local ? localtime_r : gmtime_r;
    const std::time_t time = seconds;
    std::tm calendar{};
    if (seconds >= kFirstSecond && seconds <= kLastSecond && convert(&time, &calendar) != nullptr) {
        calendar_ = calendar;
        seconds_ = seconds;
        nanoseconds_ = nanoseconds;
    }
}

DateTime DateTime::NowLocal() {
    return Now(Kind::Local);
}

DateTime DateTime::NowUtc() {
    return Now(Kind::Utc);
}

DateTime& DateTime::AddMinutes(std::uint64_t minutes) {
    SAFE_ASSERT(IsValid());
    if (IsValid()) {
        const bool fits = minutes <= static_cast<std::uint64_t>((kLastSecond - seconds_) / kSecondsPerMinute);
        *this = {kind_, fits ? seconds_ + static_cast<std::int64_t>(minutes) * kSecondsPerMinute : kInvalidSeconds,
                 nanoseconds_};
    }
    return *this;
}

std::int64_t DateTime::DiffMilliseconds(const DateTime& rhs) const {
    SAFE_ASSERT(IsValid() && rhs.IsValid());
    // Unsigned, so that an invalid point gives a meaningless number and not an overflow.
    const std::uint64_t seconds = static_cast<std::uint64_t>(seconds_) - static_cast<std::uint64_t>(rhs.seconds_);
    const auto nanoseconds = static_cast<std::int32_t>(nanoseconds_ - rhs.nanoseconds_);
    return static_cast<std::int64_t>(seconds * kMillisecondsPerSecond + nanoseconds / kNanosecondsPerMillisecond);
}

int DateTime::Compare(const DateTime& rhs) const {
    const std::pair left(seconds_, nanoseconds_);
    const std::pair right(rhs.seconds_, rhs.nanoseconds_);
    return static_cast<int>(left > right) - static_cast<int>(left < right);
}

std::int64_t GetCurrentTimeMs() {
    return DateTime::NowUtc().DiffMilliseconds(DateTime(DateTime::Kind::Utc, 0, 0));
}

std::int64_t GetLocalTimeZoneOffsetMs() {
    return -DateTime::NowLocal().Calendar().tm_gmtoff * kMillisecondsPerSecond;
}

}  // namespace Common
