/*
 * Checks how long a ticket can be exchanged for its token, and which tickets go when the table is
 * tidied or flooded. The tests pass the time to Issue and Redeem themselves, so limits can be
 * tried to the nanosecond without waiting. A ticket leaves by an attempt to redeem it, by a sweep
 * during Issue, or by its user's quota.
 */
#include "ipc/server/ticket_table.h"

#include <corvalux/core/catalog/errors.h>

#include "ipc/server/host.h"
#include "support/errors.h"

namespace Corvalux {
namespace {

Common::DateTime At(std::int64_t minutes, std::uint32_t nanoseconds = 0) {
    return {Common::DateTime::Kind::Utc, 1'800'000'000 + minutes * 60, nanoseconds};
}

TEST(TicketTable, TicketIsGoodOnceForFiveMinutes) {
    TicketTable table;
    const Security::Token issued = Testing::TokenOf(u"nobody");
    const Common::Guid punctual = table.Issue(issued, At(0));
    const Common::Guid late = table.Issue(issued, At(0));

    Security::Token token;
    // One nanosecond past five minutes is too late, and the failed attempt uses the ticket up: the
    // next call names a time still in range, yet finds nothing.
    EXPECT_CODE(table.Redeem(late, At(5, 1), token), Errors::TicketExpired.code);
    EXPECT_CODE(table.Redeem(late, At(5), token), Errors::TicketNotFound.code);
    EXPECT_TRUE(token.IsEmpty());

    EXPECT_OK(table.Redeem(punctual, At(5), token));
    EXPECT_EQ(token.Handle(), issued.Handle());
    EXPECT_CODE(table.Redeem(punctual, At(5), token), Errors::TicketNotFound.code);
}

TEST(TicketTable, IssuingSweepsTicketsThatExpiredOverAnHourAgo) {
    TicketTable table;
    Security::Token token = Testing::TokenOf(u"nobody");
    const Common::Guid forgotten = table.Issue(token, At(0));
    const Common::Guid remembered = table.Issue(token, At(2));
    // This call does the sweep. At minute 66 the first ticket, good until 5, is 61 minutes past
    // its end and goes; the second, good until 7, is 59 minutes past and still reports expiry.
    table.Issue(token, At(66));

    EXPECT_CODE(table.Redeem(forgotten, At(66), token), Errors::TicketNotFound.code);
    EXPECT_CODE(table.Redeem(remembered, At(66), token), Errors::TicketExpired.code);
}

TEST(TicketTable, FloodPushesOutOnlyTheOldestTicketsOfTheUserWhoFetchedThem) {
    TicketTable table;
    Security::Token token = Testing::TokenOf(u"root");
    const Common::Guid others = table.Issue(token, At(0));
    // More than the table would ever hold, were its bound for everyone together.
    constexpr std::size_t kFlood = 64 * 1024;
    const Security::Token flooder = Testing::TokenOf(u"nobody");
    std::vector<Common::Guid> flood;
    while (flood.size() < kFlood) {
        flood.push_back(table.Issue(flooder, At(0)));
    }

    EXPECT_OK(table.Redeem(others, At(0), token));
    // Index of the oldest flood ticket that survives: a bound of 100 would give 65536 - 100 =
    // 65436, with 65435 the last one pushed out.
    const std::size_t firstKept = kFlood - TicketTable::kMaxPendingPerUser;
    EXPECT_CODE(table.Redeem(flood.front(), At(0), token), Errors::TicketNotFound.code);
    EXPECT_CODE(table.Redeem(flood[firstKept - 1], At(0), token), Errors::TicketNotFound.code);
    EXPECT_OK(table.Redeem(flood[firstKept], At(0), token));
    EXPECT_OK(table.Redeem(flood.back(), At(0), token));
    EXPECT_EQ(token.Handle(), flooder.Handle());
}

}  // namespace
}  // namespace Corvalux
