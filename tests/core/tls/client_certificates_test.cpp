/*
 * Tests a cache that finds client certificates by peer and component code in folders below a
 * configured base. Issue writes PEM files into a temporary folder, and NameFor asks the cache and
 * reduces the answer to a display name or "none". The cache gets the base by calling back into the
 * fixture, so a test can change base_ between lookups and count how often it was read.
 */
#include "core/tls/client_certificates.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <corvalux/core/network/error_codes.h>

#include "openssl_command.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;

class ClientCertificates : public testing::Test {
protected:
    /// The certificate's common name is that of its file.
    void Issue(const std::string& subFolder, const std::string& name, const std::string& comment) const {
        fs::create_directories(folder_ / subFolder);
        MakePemFile(folder_ / (subFolder + '/' + name + ".pem"), "/CN=" + name, {"nsComment=" + comment});
    }

    std::u16string NameFor(std::uint32_t peer, std::uint32_t componentCode) {
        const auto certificate = cache_.GetCertificate(peer, componentCode);
        return certificate ? certificate->GetDisplayName() : u"none";
    }

    const TempDir folder_;
    std::u16string base_ = Common::Utf8ToUtf16(folder_ / "");
    std::atomic<int> settingReads_ = 0;
    // The members above must be built first, since the callback uses them; the comma operator
    // counts the read and then yields the base.
    EncryptionClient::CertificateCache cache_{[this] { return ++settingReads_, base_; }};
};

TEST_F(ClientCertificates, ComponentChoosesTheFolderAndTheCommentTheCertificate) {
    Issue("ZEP", "zep2", "2");
    Issue("ZEP", "zep3", "3");
    Issue("ZOR", "zor3", "3");
    Issue("KVT", "padded", "03");
    Issue("KVT", "kvt35", "35");
    Issue("", "base7", "7");

    EXPECT_EQ(NameFor(2, 33), u"zep2");
    EXPECT_EQ(NameFor(3, 33), u"zep3");
    EXPECT_EQ(NameFor(3, 34), u"zor3");
    EXPECT_EQ(NameFor(35, 35), u"kvt35");
    // Comments are matched whole and as text: KVT holds "03" and "35", and neither will do for
    // peer 3.
    EXPECT_EQ(NameFor(3, 35), u"none");
    EXPECT_EQ(NameFor(7, 43), u"base7");
    EXPECT_TRUE(cache_.GetCertificate(2, 33)->HasPrivateKey());
}

TEST_F(ClientCertificates, MissIsTriedAgainButAFindIsKeptForGood) {
    EXPECT_EQ(NameFor(3, 33), u"none");
    EXPECT_EQ(NameFor(3, 33), u"none");
    EXPECT_EQ(settingReads_, 2);
    EXPECT_TRUE(fs::is_directory(folder_ / "ZEP"));

    Issue("ZEP", "late", "3");
    {
        const auto ask = [this] { EXPECT_EQ(NameFor(3, 33), u"late"); };
        // Leaving the block joins the threads, so all three lookups are over before the folder is
        // removed.
        const std::jthread threads[] = {std::jthread(ask), std::jthread(ask), std::jthread(ask)};
    }
    const auto found = cache_.GetCertificate(3, 33);
    ASSERT_TRUE(found);
    fs::remove_all(folder_ / "ZEP");
    // How often the racing threads read the setting is not fixed, so the next lookup is measured
    // against this count.
    const int reads = settingReads_;
    EXPECT_EQ(cache_.GetCertificate(3, 33), found);
    EXPECT_EQ(settingReads_, reads);
    EXPECT_FALSE(fs::exists(folder_ / "ZEP"));
}

TEST_F(ClientCertificates, NoSettingMeansNoCertificateButABadFolderIsThrown) {
    WriteFile(folder_ / "file", "");
    base_ += u"file/";
    EXPECT_CODE(Thrown([this] { NameFor(3, 33); }), Network::kCannotCreateStore);

    base_.clear();
    EXPECT_EQ(NameFor(3, 33), u"none");
    // With an empty base, the relative path would name a folder in the working directory.
    EXPECT_FALSE(fs::exists("ZEP"));
}

}  // namespace
}  // namespace Testing
