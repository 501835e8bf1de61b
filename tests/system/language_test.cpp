#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>

#include <corvalux/core/security/identity.h>
#include <corvalux/core/security/scoped_context.h>
#include <corvalux/platform/resources.h>

#include "host/client.h"
#include "support/errors.h"
#include "support/process.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"
#include "system/server_process.h"

namespace Example {
namespace {

using testing::HasSubstr;

/// One error made by the library, and one by this program's own copy of the core.
std::pair<Common::Error, Common::Error> NotSupported() {
    Common::Error fromLibrary;
    Ipc_Client_InitFromFile(nullptr, &fromLibrary);
    return {fromLibrary, Corvalux::Errors::FunctionNotSupported(Common::Here())};
}

TEST(Language, ServerRefusesAnUnknownRouteInItsOwnLanguage) {
    const Testing::ServerProcess process({"LANGUAGE=de"});
    const Common::Error error = Testing::RawPeer(process.Port()).Call({"/nowhere", Common::Guid::New()});
    EXPECT_CODE(error, Corvalux::Errors::UnknownRoute.code);
    EXPECT_THAT(Common::Describe(error), testing::AllOf(HasSubstr("unbekannt"), HasSubstr("/nowhere")));
}

TEST(Language, ChangeReachesEveryModuleAndSparesEarlierErrorsAndFolderNames) {
    ResourceApi::SetLanguage("de");
    const auto [early, earlyOwn] = NotSupported();
    const std::u16string german = early.Text();
    EXPECT_THAT(Common::Utf16ToUtf8(german), HasSubstr("nicht unterstützt"));
    EXPECT_EQ(earlyOwn.Text(), german);

    ResourceApi::SetLanguage("ja");
    EXPECT_NE(NotSupported().first.Text(), german);
    EXPECT_EQ(Corvalux::Resources::GetString(Corvalux::Resources::kCompany), std::u16string(u"Quendry"));

    ResourceApi::SetLanguage("en");
    EXPECT_EQ(NotSupported().first.Text(), u"The function is not supported.");
    EXPECT_EQ(early.Text(), german);
}

TEST(Language, CatalogIsReadAsTheProcessWhicheverCallerChangesTheLanguage) {
    SKIP_UNLESS_ROOT("to change the language as another user");
    Dl_info library = {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&Ipc_Client_InitFromFile), &library), 0);
    const std::string path = std::filesystem::canonical(library.dli_fname);
    const Testing::TempDir folder;
    const std::string rootsOnly = folder / "library";
    std::filesystem::copy_file(path, rootsOnly);
    ASSERT_EQ(chmod(rootsOnly.c_str(), 0700), 0);

    constexpr int kNoNamespace = 2;
    Testing::Process child([&] {
        // Only in this child's own mount namespace is the library a file that nobody but root may read.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(rootsOnly.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return kNoNamespace;
        }
        // The library's first error, and so its first need of the catalog, comes in the caller's identity too.
        const Security::ScopedContext caller(
            Common::Here(), Security::CreatePosixToken(Common::Here(), {Testing::kNobody, Testing::kNobody}));
        ResourceApi::SetLanguage("de");
        return Common::Utf16ToUtf8(NotSupported().first.Text()).find("nicht unterstützt") != std::string::npos ? 0 : 1;
    });
    const int outcome = child.Wait();
    if (outcome == kNoNamespace) {
        GTEST_SKIP() << "needs a mount namespace of its own";
    }
    EXPECT_EQ(outcome, 0) << "the library's texts were read as the caller, who may not read them";
}

TEST(Language, IsChosenFromTheEnvironmentAsGettextDoes) {
    const auto textIn = [](const char* locale) {
        ResourceApi::SetLanguage(locale);
        return Common::Utf16ToUtf8(Corvalux::Errors::FileReadFailed.Text());
    };
    ASSERT_NE(textIn("pt_BR"), textIn("pt"));

    const std::array<const char*, 4> variables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    const std::pair<std::array<const char*, 4>, const char*> cases[] = {
        {{"", "", "", "pt_BR.UTF-8"}, "pt_BR"},  {{"", "", "de_AT", "fr"}, "de"},
        {{"", "sr_RS@latin", "de", "fr"}, "sr"}, {{"xx:zh_CN:de", "fr", "", ""}, "zh"},
        {{"en_GB:de", "", "", ""}, "en"},        {{"", "C", "de", ""}, "en"},
        {{"../de", "", "", ""}, "en"},
    };
    for (const auto& [values, locale] : cases) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            setenv(variables[i], values[i], 1);
        }
        EXPECT_EQ(textIn(nullptr), textIn(locale)) << locale;
    }
}

/// A copy of the library, to be treated roughly.
class LibraryCopy : public testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(LIBRARY, library_); }

    /// Takes the section out into `archive_`.
    void ExtractArchive() {
        ASSERT_EQ(Testing::Run({"objcopy", "--dump-section", ".zip=" + archive_, library_}).exitCode, 0);
    }

    /// What a German server that uses the copy says of an unknown route.
    std::string Refusal() {
        const Testing::ServerProcess process({"LANGUAGE=de", "LD_LIBRARY_PATH=" + folder_.Path()});
        return Common::Describe(Testing::RawPeer(process.Port()).Call({"/nowhere", Common::Guid::New()}));
    }

    const Testing::TempDir folder_;
    const std::string library_ = folder_ / "libcorvalux.so.1";
    const std::string archive_ = folder_ / "texts.zip";
};

TEST_F(LibraryCopy, CarriesEveryLanguageInASectionThatIsNotLoadedAndSurvivesStrip) {
    ASSERT_EQ(Testing::Run({"strip", library_}).exitCode, 0);
    EXPECT_THAT(Refusal(), HasSubstr("unbekannt"));
    EXPECT_THAT(Testing::Run({"readelf", "--segments", "--wide", library_}).output, testing::Not(HasSubstr(".zip")));

    ExtractArchive();
    EXPECT_EQ(Testing::Run({"unzip", "-tq", archive_}).exitCode, 0);
    const std::string locales =
        "bn,bg,cs,da,de,es,fr,ko,id,it,hi,hu,ms,nl,ja,nb,pl,pt,pt_BR,ru,fi,sr,sv,th,tr,vi,zh,zh_TW";
    EXPECT_EQ(Testing::Run({"unzip", "-p", archive_, "locales"}).output, "en," + locales);
    std::string entries = "corvalux.msg\n";
    std::istringstream list(locales);
    for (std::string locale; std::getline(list, locale, ',');) {
        entries.append(locale).append("/\n").append(locale).append("/corvalux.msg\n");
    }
    EXPECT_EQ(Testing::Run({"unzip", "-Z1", archive_}).output, entries + "locales\n");
}

TEST_F(LibraryCopy, WithADamagedArchiveSpeaksEnglish) {
    ExtractArchive();
    const std::string good = Testing::ReadFile(archive_);
    std::string flipped = good;
    flipped[good.find("de/corvalux.msg") + 1000] ^= 1;

    for (const std::string& damaged : {flipped, good.substr(0, good.size() / 2)}) {
        Testing::WriteFile(archive_, damaged);
        ASSERT_EQ(Testing::Run({"objcopy", "--update-section", ".zip=" + archive_, library_}).exitCode, 0);
        EXPECT_THAT(Refusal(), HasSubstr("The route is unknown"));
    }
}

}  // namespace
}  // namespace Example
