/*
 * Checks how entries of OpenSSL's error queue become errors of the program. Queue adds an entry
 * with known contents, and the tests convert either the latest entry or the whole queue. Both
 * conversions empty the queue.
 */
#include "core/tls/openssl_error.h"

#include <gmock/gmock.h>
#include <openssl/err.h>

#include <corvalux/base/text.h>

#include "support/errors.h"

namespace Corvalux {
namespace {

void Queue(const char* function, const char* data) {
    // ERR_new opens the entry that the next two calls fill in, so it has to come first.
    ERR_new();
    ERR_set_debug("file.c", 12, function);
    ERR_set_error(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, "%s", data);
}

TEST(OpenSslError, LatestEntryIsReportedAndTheQueueEmptied) {
    Queue("first", "one");
    Queue("second", "two");
    const Common::Error error = GetLatestOpenSSLError();

    ASSERT_CODE(error, 0x2E50066);
    EXPECT_OK(error.Cause());
    EXPECT_EQ(error.Text(), u"OpenSSL function second failed with error: internal error.");
    EXPECT_EQ(error.Head()->GetFieldNames(),
              "openSslErrorCode,openSslAdditionalMessage,openSslFile,openSslLine,openSslFunction,$module");
    EXPECT_EQ(error.Head()->GetNumber("openSslErrorCode"), ERR_PACK(ERR_LIB_SSL, 0, ERR_R_INTERNAL_ERROR));
    EXPECT_STREQ(error.Head()->GetAnsiString("openSslAdditionalMessage"), "two");
    EXPECT_STREQ(error.Head()->GetAnsiString("openSslFile"), "file.c");
    EXPECT_EQ(error.Head()->GetNumber("openSslLine"), 12U);

    // With the queue empty this still returns an error, whereas GetSslErrors returns success in
    // that case.
    EXPECT_EQ(GetLatestOpenSSLError().Text(), u"Unknown OpenSSL error.");
}

TEST(OpenSslError, WholeQueueBecomesOneText) {
    Queue("first", "one");
    Queue("second", "two");
    const Common::Error error = Network::GetSslErrors("Oops");
    EXPECT_CODE(error, 0x30411);
    // Both entries must appear, one per line, below the prefix.
    EXPECT_THAT(Common::Utf16ToUtf8(error.Text()), testing::MatchesRegex("Oops: \n(error:[^\n]*internal error\n){2}"));
    EXPECT_OK(Network::GetSslErrors("Oops"));
}

}  // namespace
}  // namespace Corvalux
