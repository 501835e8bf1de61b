/*
 * Runs real handshakes with a client check that remembers the hash of the first certificate
 * presented under a peer name. HashesInMemory is the store, and Connects puts a new check around
 * it for each connection. What one connection learns therefore reaches the next only through the
 * store, and the order of the calls in a test matters: the first success for a name fixes the hash
 * that later ones are held to.
 */
#include "core/tls/known_hash_check.h"

#include <map>

#include <gmock/gmock.h>

#include "handshake.h"
#include "openssl_command.h"
#include "support/certificates.h"
#include "support/temp_dir.h"

namespace Corvalux {
namespace {

using namespace Network;
using testing::ElementsAre;
using Testing::ImpostorCertificate;
using testing::Pair;
using Testing::SelfSignedCertificate;

struct HashesInMemory : CertStore {
    std::shared_ptr<CertificateObject> FindCertificate(const std::u16string&) override { return nullptr; }
    void AddCertificate(const std::u16string&, CertificateObject*) override {}

    void FindKnownHash(const CheckCertificateInfo& info, Common::Bytes& hash) override {
        // An unknown peer leaves the hash as the caller passed it; there is no other sign that
        // nothing was found.
        if (const auto known = hashes.find(info.peerName); known != hashes.end()) {
            hash = known->second;
        }
    }

    void AddKnownHash(const CheckCertificateInfo& info, const Common::Bytes& hash) override {
        hashes.emplace(info.peerName, hash);
    }

    // A multimap keeps a second hash added for the same peer, so a wrongly repeated AddKnownHash
    // would show up in the comparison of the contents.
    std::multimap<std::u16string, Common::Bytes> hashes;
};

class KnownHashTest : public testing::Test {
protected:
    bool Connects(const std::string& peerName, std::shared_ptr<CertificateObject> certificate) const {
        const auto check = std::make_shared<CheckCertificateByKnownHash>(store);
        return Testing::Handshake(Testing::ClientCheckingWith(check, peerName),
                                  Testing::ServerPresenting(std::move(certificate)))
            .Run();
    }

    std::shared_ptr<HashesInMemory> store = std::make_shared<HashesInMemory>();
};

TEST_F(KnownHashTest, FirstCertificateOfAPeerIsTheOnlyOneAcceptedFromIt) {
    EXPECT_TRUE(Connects("a", SelfSignedCertificate()));
    EXPECT_FALSE(Connects("a", ImpostorCertificate()));
    EXPECT_TRUE(Connects("a", SelfSignedCertificate()));
    EXPECT_TRUE(Connects("b", ImpostorCertificate()));
    EXPECT_THAT(store->hashes, ElementsAre(Pair(u"a", SelfSignedCertificate()->GetHash()),
                                           Pair(u"b", ImpostorCertificate()->GetHash())));

    CheckCertificateInfo info{u"a"};
    CheckCertificateByKnownHash(store).Check(*ImpostorCertificate(), info);
    EXPECT_EQ(info.status, CertificateStatus::HashDiffers);
    // The same info is passed again on purpose: the status left by the first check must be
    // overwritten.
    CheckCertificateByKnownHash(store).Check(*SelfSignedCertificate(), info);
    EXPECT_EQ(info.status, CertificateStatus::Accepted);
}

TEST_F(KnownHashTest, NothingIsAcceptedWithoutAStore) {
    store = nullptr;
    EXPECT_FALSE(Connects("a", SelfSignedCertificate()));
}

TEST_F(KnownHashTest, RejectedIssuerIsRefusedEvenIfTheServersOwnHashIsKnown) {
    const Testing::TempDir folder;
    const std::string issuer = folder / "issuer.pem";
    const std::string key = folder / "key.pem";
    const std::string leaf = folder / "leaf.pem";
    Testing::MakePemFile(issuer, "/CN=issuer");
    Testing::WriteFile(key, Common::AsText(SelfSignedCertificate()->GetCertificate(CertificateFormat::Pem)));
    // The leaf has the public key of the shared test certificate but is signed by the issuer,
    // whose file also holds its key. The leaf's own private key follows it, since the server needs
    // both.
    Testing::WriteFile(leaf, Testing::OpenSsl({"req", "-x509", "-key", key, "-subj", "/CN=leaf", "-CA", issuer}) +
                                 Testing::OpenSsl({"pkey", "-in", key}));
    const auto certificate = Testing::ReadCertificate(leaf);
    EXPECT_FALSE(certificate->IsSelfSigned());
    // This stores the leaf's hash for "a", so the refusal below can only come from the issuer
    // added to the chain.
    EXPECT_TRUE(Connects("a", certificate));

    certificate->AppendChainCertificate(Testing::ReadCertificate(issuer)->GetCertificate(CertificateFormat::Der));
    EXPECT_FALSE(Connects("a", certificate));
}

}  // namespace
}  // namespace Corvalux
