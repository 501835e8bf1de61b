/*
 * Checks certificate objects, key blobs and the self-signed generator against the openssl command
 * and the OpenSSL library. The fixture has the command write a PEM file and loads it as an object,
 * whose answers are then compared with the command's own output. The generator is tested at two
 * levels: directly, through Generate, which takes charge of the raw pointers it hands over, and
 * through GenerateSelfSignCertificateObject, which throws on failure. Several tests end by looking
 * at OpenSSL's error queue, because an entry left there would be taken for the failure of a later
 * call.
 */
#include <cstdint>
#include <ctime>
#include <limits>

#include <gmock/gmock.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "core/tls/key_blob.h"
#include "core/tls/openssl_handles.h"
#include "openssl_command.h"
#include "support/certificates.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Network {
namespace {

using Common::Bytes;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using Testing::OpenSsl;
using testing::Pair;
using Testing::Thrown;

class CertificateTest : public testing::Test {
protected:
    std::shared_ptr<CertificateObject> Make(const std::string& subject,
                                            const std::vector<std::string>& extensions = {}) {
        // Every call writes to the same path. Objects made earlier stay usable, but the file then
        // holds only the latest certificate.
        Testing::MakePemFile(path, subject, extensions);
        return Testing::ReadCertificate(path);
    }

    Testing::TempDir folder;
    const std::string path = folder / "certificate.pem";
};

TEST_F(CertificateTest, ReadsWhatTheOpensslCommandMade) {
    const auto certificate =
        Make("/O=Example/CN=host", {"subjectAltName=DNS:a.example,IP:10.0.0.1,DNS:b.example", "nsComment=3"});

    EXPECT_EQ(certificate->GetSubjectName(), u"/O=Example/CN=host");
    EXPECT_EQ(certificate->GetIssuerName(), u"/O=Example/CN=host");
    // The IP address between the two DNS names is left out, and the order is kept.
    EXPECT_THAT(certificate->GetDnsAltNames(), ElementsAre(u"a.example", u"b.example"));
    EXPECT_THAT(certificate->GetExtensionNames(), Contains(Pair("nsComment", "3")));
    EXPECT_EQ(certificate->GetKeyBits(), 256U);
    EXPECT_EQ(certificate->GetPrivateKey()->GetKeyType(), KeyType::Ec);

    const std::string der = folder / "certificate.der";
    OpenSsl({"x509", "-in", path, "-outform", "DER", "-out", der});
    EXPECT_EQ(Common::AsText(certificate->GetCertificate(CertificateFormat::Der)), Testing::ReadFile(der));
    // The hash is SHA-1 over the DER form, so the file just written serves as input.
    EXPECT_EQ(Common::AsText(certificate->GetHash()), OpenSsl({"dgst", "-sha1", "-binary", der}));
}

TEST_F(CertificateTest, DisplayNameIsTheMostSpecificAttribute) {
    // The common name wins, then the unit, then the organisation. A country alone does not serve,
    // and the name stays empty.
    EXPECT_EQ(Make("/O=Firm/OU=Team/CN=büro")->GetDisplayName(), u"büro");
    EXPECT_EQ(Make("/O=Firm/OU=Team")->GetDisplayName(), u"Team");
    EXPECT_EQ(Make("/O=Firm")->GetDisplayName(), u"Firm");
    EXPECT_EQ(Make("/C=DE")->GetDisplayName(), u"");
}

// Taken as a C string, the second name would pass for "a". One such name discards the valid one as
// well, so the list is empty and not merely shorter.
TEST_F(CertificateTest, DnsNameWithNulVoidsThemAll) {
    // The names "ok" and "a\0b".
    EXPECT_THAT(Make("/CN=x", {"subjectAltName=DER:30:09:82:02:6F:6B:82:03:61:00:62"})->GetDnsAltNames(),
                ElementsAre());
}

TEST_F(CertificateTest, PemFormIsTheCertificateAndThenItsKey) {
    const auto certificate = Make("/CN=x");
    // Here the certificate comes first and the key second.
    EXPECT_EQ(Common::AsText(certificate->GetCertificate(CertificateFormat::Pem)),
              OpenSsl({"x509", "-in", path}) + OpenSsl({"pkey", "-in", path}));
    EXPECT_CODE(Thrown([&] { certificate->GetCertificate(CertificateFormat{2}); }), 0x303F5);
}

TEST_F(CertificateTest, ChainHoldsBareCertificatesAndIsNotCloned) {
    const auto link = Make("/CN=link");
    const auto certificate = Make("/CN=leaf");
    certificate->AppendChainCertificate(link->GetCertificate(CertificateFormat::Der));
    // Neither invalid nor empty bytes may add a link; the walk below still finds exactly one.
    EXPECT_CODE(Thrown([&] { certificate->AppendChainCertificate({1, 2, 3}); }), 0x30411);
    EXPECT_TRUE(Thrown([&] { certificate->AppendChainCertificate({}); }));

    const auto chain = certificate->GetChain();
    ASSERT_TRUE(chain->IsValid());
    EXPECT_EQ(chain->Current()->GetHash(), link->GetHash());
    // Only the DER form went into the chain, so the link has neither the key nor the path of the
    // object it came from.
    EXPECT_CODE(Thrown([&] { chain->Current()->GetPrivateKey(); }), 0x303F0);
    EXPECT_CODE(Thrown([&] { chain->Current()->Path(); }), 0x30406);
    // The first step reaches the end and the second goes past it, which must be harmless and leave
    // Current null.
    chain->Next();
    chain->Next();
    EXPECT_EQ(chain->Current(), nullptr);

    const auto clone = certificate->Clone();
    // The chain is dropped from the copy, while path and key are carried over.
    EXPECT_FALSE(clone->GetChain()->IsValid());
    EXPECT_EQ(clone->Path(), certificate->Path());
    EXPECT_EQ(clone->GetPrivateKey()->GetBlob(), certificate->GetPrivateKey()->GetBlob());
}

TEST(KeyBlob, IsTheKeyTypeAndTheDerKey) {
    const auto key = Testing::SelfSignedCertificate()->GetPrivateKey();
    Bytes blob = key->GetBlob();
    Bytes der;
    ASSERT_TRUE(key->GetKeyDer(der));
    // The key type takes four bytes, lowest first, and the DER key follows directly.
    EXPECT_THAT(Bytes(blob.begin(), blob.begin() + 4), ElementsAre(1, 0, 0, 0));
    EXPECT_EQ(Bytes(blob.begin() + 4, blob.end()), der);

    blob[0] = 2;
    // The DER bytes decide which key comes out: with type 2 in front, the same bytes still give an
    // RSA key.
    EXPECT_EQ(EVP_PKEY_get_base_id(KeyBlobToPKey(blob).get()), EVP_PKEY_RSA);
    blob[0] = 7;
    // There are two ways to fail: an unknown type throws, while a damaged key or a blob shorter
    // than the type returns null. A caller has to handle both.
    EXPECT_CODE(Thrown([&] { KeyBlobToPKey(blob); }), 0x303FC);
    EXPECT_EQ(KeyBlobToPKey(Bytes{1, 0, 0, 0, 0x30}), nullptr);
    EXPECT_EQ(KeyBlobToPKey(Bytes{1}), nullptr);
}

TEST_F(CertificateTest, SelfSignedOneIsUnderstoodByTheOpensslCommand) {
    // The low bytes of this name spell "localhost".
    const auto certificate =
        GenerateSelfSignCertificateObject(u"\u016Cocalhost", 5475, {{"noSuchExtension", "x"}, {"nsComment", "2"}});
    EXPECT_TRUE(certificate->IsSelfSigned());
    // The extension with the unknown name is left out without an error.
    EXPECT_THAT(certificate->GetExtensionNames(), ElementsAre(Pair("nsComment", "2")));

    // Validity times are counted in milliseconds, so time() is multiplied by 1000.
    constexpr double kDayMs = 86400'000;
    const CertificateValidity validity = certificate->GetValidity();
    // Validity starts a day before now. The tolerance is a hundredth of a day, 864 seconds, for
    // the time that passes in between.
    EXPECT_NEAR(validity.notBefore, std::time(nullptr) * 1000.0 - kDayMs, kDayMs / 100);
    // The day before is added to the 5475 days asked for, which makes 5476.
    EXPECT_NEAR(validity.notAfter - validity.notBefore, 5476 * kDayMs, kDayMs / 100);

    Testing::WriteFile(path, Common::AsText(certificate->GetCertificate(CertificateFormat::Pem)));
    const std::string text = OpenSsl({"x509", "-in", path, "-noout", "-text", "-nameopt", "utf8"});
    for (const char* fact : {"Version: 3 ", "Serial Number: 0 ", "sha256WithRSAEncryption", "Issuer: CN=Ŭocalhost",
                             "Subject: CN=Ŭocalhost", "(2048 bit)", "Exponent: 65537"}) {
        EXPECT_THAT(text, HasSubstr(fact));
    }
    // The certificate acts as its own authority. Without -check_ss_sig the command would not check
    // the signature of a self-signed root.
    EXPECT_THAT(OpenSsl({"verify", "-check_ss_sig", "-CAfile", path, path}), HasSubstr("OK"));
}

/// What the generator handed over, freed with the test.
struct Generated {
    // The generator is seen to return 1 or 0, so -1 means that it has not been called.
    int result = -1;
    UniqueX509 certificate;
    UniqueKey key;
};

Generated Generate(const char* name, int days, const std::vector<CertificateExtension>& extensions = {}) {
    // Both pointers start as null, so a null afterwards shows that nothing was handed over.
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    Generated generated;
    generated.result = GenerateSelfSignCertificate(certificate, key, name, days, extensions);
    // Ownership passes to the handles here, before any check in a test can return early. A null is
    // fine too.
    generated.certificate.reset(certificate);
    generated.key.reset(key);
    return generated;
}

std::string CommonName(const X509_NAME* name) {
    // Without a common name the index is -1. The two calls below then give null, and the last line
    // returns "none" without using it.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    const ASN1_STRING* text = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    // The text is copied by its stored length, since it need not end in a NUL.
    return at < 0 ? "none"
                  : std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                static_cast<std::size_t>(ASN1_STRING_length(text)));
}

TEST(SelfSigned, GeneratorHandsOverACertificateAndTheKeyThatSignedIt) {
    const Generated generated = Generate(
        "Ŭhost", 10, {{"basicConstraints", "critical,CA:FALSE"}, {"noSuchExtension", "x"}, {"nsComment", "2"}});
    ASSERT_EQ(generated.result, 1);
    X509* const certificate = generated.certificate.get();
    EVP_PKEY* const key = generated.key.get();

    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    // The first check compares the public key with the private one; the second verifies the
    // signature itself.
    EXPECT_EQ(X509_check_private_key(certificate, key), 1);
    EXPECT_EQ(X509_verify(certificate, key), 1);
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_get_version(certificate), X509_VERSION_3);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate)), 0);
    EXPECT_EQ(CommonName(X509_get_subject_name(certificate)), "Ŭhost");
    // Issuer and subject are the same name, as a self-signed certificate requires.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)), 0);

    int days = 0;
    int seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate)), 1);
    // Ten days were asked for, and the start lies one day back: 11.
    EXPECT_EQ(days, 11);
    EXPECT_LE(seconds, 1) << "the two times are taken one after the other";
    // OpenSSL returns -1 for a time that is not later than now, and 0 for an error.
    EXPECT_EQ(X509_cmp_current_time(X509_get0_notBefore(certificate)), -1);

    // The extension that OpenSSL does not know is left out, and its complaint with it.
    ASSERT_EQ(X509_get_ext_count(certificate), 2);
    // Extensions keep the order in which they were given, and "critical," sets the flag instead of
    // becoming part of the value.
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(certificate, 0))), NID_basic_constraints);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate, 0)), 1);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(certificate, 1))), NID_netscape_comment);
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST(SelfSigned, NameThatX509DoesNotAllowLeavesTheSubjectEmpty) {
    // X.509 allows a common name 64 characters at most, so this is one too many.
    const std::string tooLong(65, 'n');
    // The cast gives both list entries the same type; with a bare nullptr the loop would not
    // compile.
    for (const char* name : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
        const Generated generated = Generate(name, 1);
        // A refused name is no failure: the certificate is still made, with subject and issuer
        // both empty.
        ASSERT_EQ(generated.result, 1);
        EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(generated.certificate.get())), 0);
        EXPECT_EQ(X509_NAME_entry_count(X509_get_issuer_name(generated.certificate.get())), 0);
    }
    EXPECT_EQ(GenerateSelfSignCertificateObject(nullptr, 1)->GetSubjectName(), u"");
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST(SelfSigned, FailureHandsOverNothingAndLeavesTheErrorQueueAsItWas) {
    constexpr int kEarlierReason = 42;
    // Beyond the year 9999 on either side, which X.509 cannot write.
    for (const int days : {std::numeric_limits<int>::max(), -std::numeric_limits<int>::max()}) {
        // This entry stands for an error that some earlier call left behind. The generator may
        // clear its own entries but not this one.
        ERR_raise(ERR_LIB_USER, kEarlierReason);
        const Generated generated = Generate("localhost", days);
        EXPECT_EQ(generated.result, 0) << days;
        EXPECT_EQ(generated.certificate, nullptr);
        EXPECT_EQ(generated.key, nullptr);
        // ERR_get_error removes the oldest entry, so the next check sees whether the generator
        // left one of its own.
        EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), kEarlierReason);
        EXPECT_EQ(ERR_peek_error(), 0U);
    }

    // The days are unsigned here. Narrowed to int, UINT32_MAX would become -1, a date well within
    // range, so it has to be refused as the huge number it is.
    for (const std::uint32_t days : {std::uint32_t{std::numeric_limits<int>::max()}, UINT32_MAX}) {
        const Common::Error error = Thrown([&] { GenerateSelfSignCertificateObject(u"localhost", days); });
        EXPECT_CODE(error, 0x303F4);
        // The error names the function that was called, not a helper further down.
        EXPECT_STREQ(error.Head()->Location().function, "GenerateSelfSignCertificateObject");
        EXPECT_EQ(ERR_peek_error(), 0U);
    }
}

}  // namespace
}  // namespace Network
