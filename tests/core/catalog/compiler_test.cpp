#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

class CatalogCompiler : public testing::Test {
protected:
    /// The archive for one .po file; empty when the compiler refuses it.
    std::string Compile(const std::string& po, const std::string& timeZone = "UTC0") {
        Testing::WriteFile(folder_ / "de.po", po);
        const int exitCode =
            Testing::Run({COMPILER, folder_ / "out.zip", folder_ / "de.po"}, {"TZ=" + timeZone}).exitCode;
        return exitCode == 0 ? Testing::ReadFile(folder_ / "out.zip") : "";
    }

    /// The German file with other lines in place of the entry for "Component {0} not found.".
    std::string WithEntry(const std::string& lines) const {
        const std::size_t start = german_.find(kMsgid);
        return german_.substr(0, start) + lines + german_.substr(german_.find("\n\n", start));
    }

    const std::string kMsgid = "msgid \"Component {0} not found.\"\n";
    const std::string german_ = Testing::ReadFile(GERMAN_PO);
    const Testing::TempDir folder_;
};

TEST_F(CatalogCompiler, SameTextsGiveTheSameBytes) {
    const std::string archive = Compile(WithEntry(kMsgid + "msgstr \"Kein \\\"{0}\\\".\""));
    ASSERT_NE(archive, "");
    EXPECT_TRUE(Compile(WithEntry("# wrapped\n" + kMsgid + "msgstr \"\"\n\"Kein \"\n\"\\\"{0}\\\".\""), "JST-9") ==
                archive);
}

TEST_F(CatalogCompiler, RefusesMissingTextsAndOtherPlaceholders) {
    const std::string entries[] = {
        "",
        kMsgid + "msgstr \"\"",
        "#, fuzzy\n" + kMsgid + "msgstr \"{0}\"",
        kMsgid + "msgstr \"keine\"",
        kMsgid + "msgstr \"{1}\"",
        kMsgid + "msgstr \"{0} {0}\"",
        kMsgid + "msgstr \"{0} \xFF\"",
        kMsgid + "msgstr \"{0}\"\nmsgid \"ZEP\"\nmsgstr \"anders\"",
    };
    for (const std::string& entry : entries) {
        EXPECT_EQ(Compile(WithEntry(entry)).size(), 0U) << entry;
    }
}

}  // namespace
