/*
 * Runs a certificate folder on a real directory and compares what it reports with what the file
 * system and the openssl command say. Each test starts with a sample certificate and its key in a
 * temporary root, and a store opened in a new folder below it. Names lists what an enumeration
 * yields while Files lists what lies on disk, so a test can tell a file that is passed over from
 * one that is gone. The file size limit and the loss of root rights are confined to child
 * processes, which report through their exit status.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>
#include <openssl/err.h>

#include "openssl_command.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace Network {
namespace {

namespace fs = std::filesystem;

using testing::ElementsAre;
using Testing::FileUri;
using Testing::MakePemFile;
using Testing::OpenSsl;
using Testing::ReadFile;
using Testing::Thrown;
using testing::UnorderedElementsAre;
using Testing::WriteFile;

// Each certificate's name, with a '+' if it has its key.
std::vector<std::string> Names(const std::unique_ptr<CertIterator<CertificateObject>>& certificates) {
    std::vector<std::string> names;
    // This uses the iterator up: a second call on the same one would return nothing.
    for (; certificates->IsValid(); certificates->Next()) {
        const CertificateObject& certificate = *certificates->Current();
        names.push_back(Common::Utf16ToUtf8(certificate.GetDisplayName()) + (certificate.HasPrivateKey() ? "+" : ""));
    }
    return names;
}

std::string ThumbprintOfFile(const std::string& path) {
    std::string line = OpenSsl({"x509", "-in", path, "-noout", "-fingerprint", "-sha1"});
    // The command prints a label, '=' and pairs of digits with colons between them. Without the
    // colons, a SHA-1 hash is the 40 digits after '=', and the cut also drops the line end.
    std::erase(line, ':');
    return line.substr(line.find('=') + 1, 40);
}

class CertificateFolderTest : public testing::Test {
protected:
    // The members below are initialised before this body runs, so the store is already open. The
    // sample lies beside the store's folder, not in it, and therefore shows up in no enumeration
    // by itself.
    CertificateFolderTest() {
        MakePemFile(samplePath, "/CN=sample");
        sample = Testing::ReadCertificate(samplePath);
    }

    std::unique_ptr<CertificateObject> Install(const char16_t* name, bool withKey = true) {
        // The local variable keeps the key alive while the store works with the bare pointer.
        const auto key = withKey ? sample->GetPrivateKey() : nullptr;
        return store->InstallCertificate(sample->GetCertificate(CertificateFormat::Der), key.get(), name);
    }

    // Gives one level, folders included, in no fixed order, so tests that expect several names
    // compare them unordered.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    Testing::TempDir root;
    const std::string samplePath = root / "sample.pem";
    // The closing slash matters: tests append file names directly to this string.
    const std::string path = root / "new/store/";
    // Neither "new" nor "new/store" exists yet; true has them created.
    const std::unique_ptr<CertificateFolder> store = OpenCertificateFolder(FileUri(path), true);
    std::shared_ptr<CertificateObject> sample;
};

TEST_F(CertificateFolderTest, InstalledFileIsNamedByThumbprintAndReadByTheOpensslCommand) {
    const std::string thumbprint = ThumbprintOfFile(samplePath);
    const std::string file = path + thumbprint + ".pem";
    // Both installs arrive at the same thumbprint and so at the same name. The second replaces the
    // first, and one file is left.
    Install(nullptr, false);
    const auto installed = Install(nullptr);

    EXPECT_THAT(Files(), ElementsAre(thumbprint + ".pem"));
    // In the file the key comes before the certificate.
    EXPECT_EQ(ReadFile(file), OpenSsl({"pkey", "-in", samplePath}) + OpenSsl({"x509", "-in", samplePath}));
    EXPECT_EQ(ThumbprintOfFile(file), thumbprint);
    // The file path brings its own leading slash, so an absolute path has four slashes after
    // "file:".
    EXPECT_EQ(Common::Utf16ToUtf8(installed->Path()), "file:///" + file + '#' + thumbprint);
    EXPECT_THAT(Names(EnumCertificatesForFileScheme(Uri::Parse(installed->Path()))), ElementsAre("sample+"));
}

TEST_F(CertificateFolderTest, OnlyTheOwnerCanReadAKeyWhateverWasThereBefore) {
    // Under this mask a file created with 0666 gets 0644. The mode must follow the new content:
    // had the second install kept the mode of the file it replaces, others could read the key.
    umask(022);
    Install(u"a.pem", false);
    EXPECT_EQ(fs::status(path + "a.pem").permissions(), fs::perms{0644});
    Install(u"a.pem");
    EXPECT_EQ(fs::status(path + "a.pem").permissions(), fs::perms{0600});
}

TEST_F(CertificateFolderTest, FailedInstallLeavesTheEarlierFileAsItWas) {
    WriteFile(path + "a.pem", "earlier");
    // Three bytes that are no certificate must be refused before the file is touched.
    EXPECT_CODE(Thrown([&] { store->InstallCertificate({1, 2, 3}, nullptr, u"a.pem"); }), 0x303EC);

    // The limit holds for a whole process and, without privileges, cannot be raised again, so a
    // child takes it on.
    Testing::Process withFullDisk([&] {
        // By default this signal ends a process that writes past its limit; ignored, it lets the
        // write fail with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        // A hundred bytes are too few for either PEM block.
        const rlimit tiny{100, 100};
        setrlimit(RLIMIT_FSIZE, &tiny);
        const Common::Error key = Thrown([&] { Install(u"a.pem"); });
        const Common::Error certificate = Thrown([&] { Install(u"a.pem", false); });
        return key.Code() == 0x307D2 && certificate.Code() == 0x307D1 ? 0 : 1;
    });
    EXPECT_EQ(withFullDisk.Wait(), 0);
    // No half-written file may stay behind next to the earlier one.
    EXPECT_THAT(Files(), ElementsAre("a.pem"));
    EXPECT_EQ(ReadFile(path + "a.pem"), "earlier");
}

TEST_F(CertificateFolderTest, NameCannotLeadOutOfTheFolder) {
    fs::create_directory(path + "sub");
    // Some of these lead upwards, one is absolute, and the rest name the folder itself, an
    // existing folder or a place in a missing one. "sub" exists, so "sub/../../a.pem" would really
    // resolve.
    for (const char16_t* name : {u"../a.pem", u"sub/../../a.pem", u"/a.pem", u"..", u"", u"sub", u"none/a.pem"}) {
        EXPECT_CODE(Thrown([&] { Install(name); }), 0x30406) << Common::Utf16ToUtf8(name);
    }
    EXPECT_THAT(Files(), ElementsAre("sub"));

    // Neither part leads up by itself. Without an errno value as its cause, the refusal came before any file.
    const auto here = OpenCertificateFolder(Uri::Parse(u"."), false);
    const Common::Bytes der = sample->GetCertificate(CertificateFormat::Der);
    // Put together without a separator, "." and "./none/a.pem" would become "../none/a.pem".
    const Common::Error joined = Thrown([&] { here->InstallCertificate(der, nullptr, u"./none/a.pem"); });
    EXPECT_CODE(joined, 0x30406);
    EXPECT_OK(joined.Cause());

    WriteFile(root / "outside", "untouched");
    fs::create_symlink(root / "outside", path + "link");
    // Writing through the link would change a file outside the folder.
    Install(u"link");
    EXPECT_EQ(ReadFile(root / "outside"), "untouched");
}

TEST_F(CertificateFolderTest, UnusualNamesAreKeptAndFoundAgain) {
    // The low byte of the third character is a slash.
    Install(u"..\u012Fa.pem");
    Install(u"b#c?d:e.pem");
    // A path cut at its '#' would name this file, so removal must use the full name to spare it.
    WriteFile(path + "b", "a bystander");
    EXPECT_THAT(Files(), UnorderedElementsAre("..įa.pem", "b#c?d:e.pem", "b"));
    EXPECT_THAT(Names(store->EnumCertificates()), ElementsAre("sample+", "sample+"));

    store->RemoveCertificate(sample->GetHash());
    EXPECT_THAT(Files(), ElementsAre("b"));
}

TEST_F(CertificateFolderTest, WalkEntersSubFoldersAndPassesOverWhatItCannotRead) {
    fs::create_directory(path + "sub");
    MakePemFile(path + "sub/deep.pem", "/CN=deep");
    const std::string bare = OpenSsl({"x509", "-in", samplePath});
    // Every certificate in a file counts, so this one yields two entries, and its name needs no
    // ".pem".
    WriteFile(path + "bundle", bare + bare);
    // The key cannot be read without its password, but the certificate beside it is still listed,
    // without a key.
    WriteFile(path + "locked", OpenSsl({"pkey", "-in", samplePath, "-aes128", "-passout", "pass:secret"}) + bare);
    WriteFile(path + "notes.txt", "not PEM");
    WriteFile(path + "damaged.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    fs::create_symlink(samplePath, path + "link");
    fs::create_symlink(root / "nowhere", path + "dangling");
    // A walk that followed this link would come back to the same files again and again.
    fs::create_symlink(path, path + "loop");
    ASSERT_EQ(mkfifo((path + "fifo").c_str(), 0600), 0);

    // Three samples without a key come from "bundle" and "locked", the one with a key through
    // "link".
    EXPECT_THAT(Names(store->EnumCertificates()),
                UnorderedElementsAre("deep+", "sample", "sample", "sample", "sample+"));
    EXPECT_CODE(Thrown([&] { OpenCertificate(FileUri(path + "damaged.pem")); }), 0x303E9);
    // Files that fail to parse must leave no entry in OpenSSL's error queue for later calls to
    // stumble on.
    EXPECT_EQ(ERR_peek_error(), 0U);

    const auto subFolders = store->EnumSubFolders();
    // "sub" is the only sub-folder; the link "loop" does not count as one.
    ASSERT_TRUE(subFolders->IsValid());
    EXPECT_THAT(Names(subFolders->Current()->EnumCertificates()), ElementsAre("deep+"));
    subFolders->Next();
    EXPECT_FALSE(subFolders->IsValid());
}

TEST_F(CertificateFolderTest, WalkNeitherBlocksNorSpinsOnWhatIsPutInTheFolder) {
    MakePemFile(path + "good.pem", "/CN=good");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root / "fifo", path + "to-fifo");
    fs::create_symlink("/dev/zero", path + "to-zero");
    fs::create_symlink("/dev/tty", path + "to-terminal");
    const std::string bare = OpenSsl({"x509", "-in", samplePath});
    std::string huge;
    // Stops just above 1 MiB. The content is valid throughout, so only the size can keep the file
    // out of the list.
    while (huge.size() <= (1 << 20)) {
        huge += bare;
    }
    WriteFile(path + "huge.pem", huge);
    // An open that waits for the FIFO's writer, or a read without end, fails the test here.
    alarm(10);
    EXPECT_THAT(Names(store->EnumCertificates()), ElementsAre("good+"));
    // A pending alarm would end the process during a later test.
    alarm(0);
}

TEST_F(CertificateFolderTest, FragmentSelectsByUpperCaseThumbprint) {
    MakePemFile(path + "both.pem", "/CN=other");
    // The old content is read before WriteFile starts, so the file ends up with "other" first and
    // the sample second.
    WriteFile(path + "both.pem", ReadFile(path + "both.pem") + ReadFile(samplePath));
    const auto find = [&](const std::string& rest) {
        return Names(EnumCertificatesForFileScheme(Uri::Parse(Common::Utf8ToUtf16("file:///" + path + rest))));
    };
    std::string thumbprint = ThumbprintOfFile(samplePath);

    EXPECT_THAT(find("both.pem"), ElementsAre("other+", "sample+"));
    EXPECT_THAT(find("both.pem#" + thumbprint), ElementsAre("sample+"));
    // The thumbprint has to match in full; 39 of its 40 digits select nothing.
    EXPECT_THAT(find("both.pem#" + thumbprint.substr(0, 39)), ElementsAre());
    // A missing file gives an empty enumeration, not an error.
    EXPECT_THAT(find("missing.pem"), ElementsAre());
    for (char& digit : thumbprint) {
        digit = static_cast<char>(std::tolower(digit));
    }
    EXPECT_THAT(find("both.pem#" + thumbprint), ElementsAre());
}

TEST_F(CertificateFolderTest, RemovalShowsOnlyInLaterEnumerations) {
    Install(nullptr);
    MakePemFile(path + "other.pem", "/CN=other");
    // Created before the removal, this still yields both certificates afterwards.
    const auto earlier = store->EnumCertificates();
    // An empty hash matches no certificate and does not throw.
    store->RemoveCertificate({});
    store->RemoveCertificate(sample->GetHash());

    EXPECT_THAT(Names(store->Clone()->EnumCertificates()), ElementsAre("other+"));
    EXPECT_THAT(Names(earlier), UnorderedElementsAre("other+", "sample+"));
}

TEST_F(CertificateFolderTest, FileThatCannotBeRemovedThrowsNothingAndSparesNoOther) {
    umask(022);
    // The locked copy sorts first, so the other is removed after the failure.
    fs::create_directory(path + "0locked");
    Install(u"0locked/a.pem", false);
    Install(u"a.pem", false);
    for (const std::string& folder : {root.Path(), root / "new", root / "new/store"}) {
        // The child may run as another user and has to be able to pass through the parent folders.
        fs::permissions(folder, fs::perms{0755});
    }
    fs::permissions(path, fs::perms::all);
    // Deleting a file takes write permission on its folder, so a.pem in here cannot be removed.
    fs::permissions(path + "0locked", fs::perms{0555});
    Testing::Process withoutRights([&] {
        // Root is not held back by permission bits, and the removal would succeed.
        if (geteuid() == 0) {
            Testing::BecomeNobody();
        }
        return Thrown([&] { store->RemoveCertificate(sample->GetHash()); }) ? 1 : 0;
    });
    EXPECT_EQ(withoutRights.Wait(), 0);
    // Until the folder is writable again, nothing can delete the file in it.
    fs::permissions(path + "0locked", fs::perms{0755});

    EXPECT_THAT(Files(), ElementsAre("0locked"));
    EXPECT_TRUE(fs::exists(path + "0locked/a.pem"));
}

TEST_F(CertificateFolderTest, UnusableLocationsAreRefused) {
    const Uri web = Uri::Parse(u"https://host/certs/");
    EXPECT_CODE(Thrown([&] { OpenCertificateFolder(web, true); }), 0x303F8);
    EXPECT_CODE(Thrown([&] { OpenCertificate(web); }), 0x30406);
    EXPECT_CODE(Thrown([&] { OpenCertificateFolder(FileUri(root / "missing/"), false); }), 0x303F9);
    // The path runs through a regular file, so even creating folders cannot help.
    EXPECT_CODE(Thrown([&] { OpenCertificateFolder(FileUri(samplePath + "/below/a/file/"), true); }), 0x303FA);

    // The store is open but its folder is gone; an install must fail and not bring it back.
    fs::remove(path);
    EXPECT_CODE(Thrown([&] { Install(nullptr); }), 0x30406);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(CertificateFolderTest, RelativePathStartsAtTheCurrentDirectory) {
    const auto relative =
        OpenCertificateFolder(Uri::Parse(Common::Utf8ToUtf16("file:///" + fs::relative(path).string() + '/')), false);
    relative->InstallCertificate(sample->GetCertificate(CertificateFormat::Der), nullptr, u"a.pem");
    EXPECT_THAT(Files(), ElementsAre("a.pem"));
    EXPECT_THAT(Names(relative->EnumCertificates()), ElementsAre("sample"));
}

}  // namespace
}  // namespace Network
