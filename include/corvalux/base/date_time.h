#pragma once

#include <cstdint>
#include <ctime>
#include <limits>

namespace Common {

/// A point in time from the year 1601 on, with its calendar date in UTC or in local time.
/// What would leave the range, or cannot be converted, becomes the invalid point.
class DateTime {
public:
    enum class Kind : std::uint32_t { Local = 1, Utc = 2 };

    /// The invalid point.
    DateTime() = default;
    /// `seconds` count from 1970-01-01 00:00:00 UTC.
    DateTime(Kind kind, std::int64_t seconds, std::uint32_t nanoseconds);

    /// The wall clock, to the millisecond.
    static DateTime NowLocal();
    static DateTime NowUtc();

    bool IsValid() const { return seconds_ != kInvalidSeconds; }
    Kind GetKind() const { return kind_; }
    std::int64_t Seconds() const { return seconds_; }
    std::uint32_t Nanoseconds() const { return nanoseconds_; }
    /// All zero for the invalid point.
    const std::tm& Calendar() const { return calendar_; }

    DateTime& AddMinutes(std::uint64_t minutes);
    /// This point less `rhs`. Both must be valid.
    std::int64_t DiffMilliseconds(const DateTime& rhs) const;
    /// -1, 0 or 1.
    int Compare(const DateTime& rhs) const;

private:
    static constexpr std::int64_t kInvalidSeconds = std::numeric_limits<std::int64_t>::min();

    std::tm calendar_{};
    std::int64_t seconds_ = kInvalidSeconds;
    std::uint32_t nanoseconds_ = 0;
    Kind kind_ = Kind::Utc;
};

/// The wall clock, in milliseconds since 1970.
std::int64_t GetCurrentTimeMs();

/// UTC less local time, now: negative east of Greenwich.
std::int64_t GetLocalTimeZoneOffsetMs();

}  // namespace Common
