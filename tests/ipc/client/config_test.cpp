/*
 * Checks how a client turns its configuration and the caller's settings into the values a
 * connection uses. The default endpoint table comes first, then the lookups that pick a port or a
 * pipe path from such a table, then the Logon made from ConnectSettings. These are plain calls on
 * values, with no event loop or peer involved.
 */
#include <gmock/gmock.h>

#include "ipc/client/endpoints.h"
#include "ipc/client/logon.h"
#include "support/certificates.h"
#include "support/errors.h"

namespace Corvalux {
namespace {

TEST(ClientConfig, DefaultListsTheProductsEndpointsByKind) {
    const Config::ClientConfig config = Config::MakeDefaultClientConfig(4, 7000);
    EXPECT_EQ(config.selfType, 4U);
    EXPECT_EQ(config.loopCount, 1U);
    std::vector<std::string> rows;
    for (const auto& [kind, endpoint] : config.endpoints) {
        // Rebuilding the endpoint from its own protocol, port and address checks the rest: its
        // peer type equals the map key, and the last three members are 1.
        EXPECT_EQ(endpoint, (Config::Endpoint{endpoint.protocol, kind, endpoint.port, endpoint.address, 1, 1, 1}));
        rows.push_back(std::to_string(kind) + ' ' + endpoint.protocol + ' ' +
                       (endpoint.port != 0 ? std::to_string(endpoint.port) : "") + endpoint.address);
    }
    // The port argument 7000 ends up only in the plain endpoint of kind 2, although the self type
    // is 4.
    EXPECT_THAT(rows,
                testing::ElementsAre("0 agent 9876", "2 host-local kvt_imp_sso_pipe", "2 imp 7000", "2 imp-tls 9860",
                                     "3 host-local Quendry/zep_imp_sso_pipe", "3 imp 9851", "3 imp-tls 9861",
                                     "4 host-local zor_imp_sso_pipe", "4 imp 9852", "4 imp-tls 9862",
                                     "5 host-local vesk_imp_sso_pipe", "6 host-local tyrhost_imp_sso_pipe"));
}

TEST(Endpoints, FirstUsableOneCountsAndOnlyThePlainPortFallsBack) {
    const Endpoints endpoints = {
        {0, {"imp", 0, 100}},
        {0, {"imp-tls", 0, 101}},
        {0, {"host-local", 0, 0, "default"}},
        {2, {"imp", 2, 0}},
        {2, {"imp", 2, 200}},
        {2, {"imp", 2, 201}},
        {2, {"host-local", 2, 0}},
        {2, {"host-local", 2, 0, "own"}},
        {3, {"IMP", 3, 300}},
    };
    // The first entry of kind 2 has port 0 and is passed over; of the two usable ones, 200 comes
    // before 201.
    EXPECT_EQ(GetImpPort(endpoints, 2), 200);
    // "IMP" does not match, as protocol names are compared with their case, so the plain port of
    // kind 0 stands in.
    EXPECT_EQ(GetImpPort(endpoints, 3), 100);
    EXPECT_EQ(GetImpPort({}, 3), 0);
    // Kind 0 does list an imp-tls endpoint, but a lookup for kind 2 does not fall back to it.
    EXPECT_EQ(FindEndpoint(endpoints, 2, "imp-tls"), nullptr);
    EXPECT_EQ(GetHostLocalPath(endpoints, 2), "own");
    EXPECT_EQ(GetHostLocalPath(endpoints, 3), "");
}

TEST(Logon, FillsInWhatTheSettingsLeaveOpen) {
    const Logon logon = MakeLogon(35, {});
    EXPECT_EQ(logon.host, "localhost");
    EXPECT_FALSE(logon.session.IsNull());
    EXPECT_NE(logon.session, MakeLogon(35, {}).session);
    EXPECT_FALSE(logon.HasCredentials());

    for (const ConnectSettings& settings : {ConnectSettings{.user = u"u"}, {.password = u"p"}, {.token = "t"}}) {
        EXPECT_TRUE(MakeLogon(35, settings).HasCredentials());
    }
}

TEST(Logon, TakesTheSettingsAndTheCertificateOfTheComponentCode) {
    const ConnectSettings settings{"host", u"user", u"password", "token", 0x12345, {}, 7, 1000, true, 2000, {9}};
    const Logon logon = MakeLogon(35, settings);
    EXPECT_EQ(std::tie(logon.host, logon.user, logon.password, logon.token, logon.session),
              std::tie(settings.host, settings.user, settings.password, settings.token, settings.session));
    // The port is cut to 16 bits, so 0x12345 becomes 0x2345.
    EXPECT_EQ(logon.port, 0x2345);
    EXPECT_EQ(logon.connectTimeoutMs, 1000U);
    EXPECT_EQ(logon.keepAlivePeriodMs, 2000U);

    const auto certificate = Testing::SelfSignedCertificate();
    EXPECT_EQ(MakeLogon(35, {.certificates = {{35, certificate}}}).certificate, certificate);
    EXPECT_TRUE(MakeLogon(35, {.certificates = {{35, certificate}}}).HasCredentials());
    // Certificates are looked up by component code, here 35; an entry under the peer type derived
    // from it is not found.
    EXPECT_EQ(MakeLogon(35, {.certificates = {{ComponentCodeToPeerType(35), certificate}}}).certificate, nullptr);
}

}  // namespace
}  // namespace Corvalux
