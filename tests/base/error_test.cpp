#include <dlfcn.h>

#include <cerrno>

#include <corvalux/base/error.h>

#include "base/catch_error.h"
#include "support/errors.h"

namespace Common {
namespace {

using namespace std::string_literals;

constexpr ErrorLocation kSite{0x0102030405060708, "f.cpp", "Fn", 12};

Error Read(const std::string& bytes) {
    return Error::Deserialize(AsBytes(bytes));
}

std::string Written(const Error& error) {
    return std::string(AsText(Error::Serialize(error)));
}

TEST(Error, CodeZeroIsSuccessAndOnlyCodesAreCompared) {
    EXPECT_EQ(Error(0, "text", Here()).Head(), nullptr);
    EXPECT_EQ(Error(0, Here()), Success);
    EXPECT_EQ(Error(7, "one", Here()), Error(7, u"other", kSite));
    EXPECT_NE(Error(7, Here()), Success);
}

TEST(Error, KeepsItsOwnTextsAndKnowsWhereItWasRaised) {
    std::string buffer = "caf\xE9";
    const Error narrow(1, buffer.c_str(), Here());
    const Error fielded(2, u"text", {{"path", buffer}, {"name", u"wide"}, {"size", 5U}}, Here("Given"));
    buffer = "gone";

    EXPECT_EQ(narrow.Text(), u"café");
    EXPECT_STREQ(narrow.Head()->Location().function, "TestBody");
    EXPECT_STREQ(narrow.Head()->Location().file, "tests/base/error_test.cpp");
    const ErrorInfo& node = *fielded.Head();
    EXPECT_STREQ(node.Location().function, "Given");
    EXPECT_EQ(node.Location().id, narrow.Head()->Location().id + 1);
    EXPECT_EQ(node.GetFieldNames(), "path,name,size,$module");
    EXPECT_STREQ(node.GetAnsiString("path"), "caf\xE9");
    EXPECT_EQ(node.GetWideString("name"), u"wide"s);
    EXPECT_EQ(node.GetNumber("size"), 5U);
    EXPECT_EQ(node.GetAnsiString("name"), nullptr);
}

TEST(Error, NewCauseReplacesTheOldOneAndLeavesCopiesAlone) {
    Error error = Error(1, u"outer", {{"key", "value"}}, Here()).WithCause(Error(2, Here()));
    const Error copy = error;
    AddPosixError(error, ENOENT);

    EXPECT_CODE(copy.Cause(), 2);
    EXPECT_FALSE(error.Contains(2));
    EXPECT_EQ(Describe(error),
              "outer (0x00000001, key: value)\n  caused by: No such file or directory (0x0000FFF1, code: 2)");
    EXPECT_EQ(Success.WithErrno(EIO).Head()->GetFieldNames(), "code,$module");
    EXPECT_EQ(Success.WithErrno(999).Text(), u"Unknown error 999");

    error.SetInner(error);
    EXPECT_CODE(error.Cause().Cause(), kPosixErrorCode);
}

TEST(Error, DescriptionCannotBeUsedToForgeLogLines) {
    EXPECT_EQ(Describe(Error(1, "a\nb\x1B[0m", Here())), "a b [0m (0x00000001)");
}

TEST(Error, ThrownInOneModuleIsCaughtInAnother) {
    void* const module = dlopen(THROWING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const Error error = Testing::Thrown(reinterpret_cast<void (*)()>(dlsym(module, "Throw")));
    EXPECT_CODE(error, 0x123);
    EXPECT_EQ(error.Text(), u"from the other module");
}

TEST(Error, AnyExceptionBecomesAFailure) {
    EXPECT_CODE(CatchError(Here(), [] { throw Error(5, Here()); }), 5);
    EXPECT_CODE(CatchError(Here(), [] { throw std::bad_alloc(); }), kOutOfMemoryCode);
    EXPECT_EQ(CatchError(Here(), [] { throw std::runtime_error("why"); }).Text(), u"why");
    EXPECT_CODE(CatchError(Here(), [] { throw 1; }), kForeignExceptionCode);
    EXPECT_CODE(CatchError(Here(), [] { throw Error(); }), kForeignExceptionCode);
}

TEST(ErrorBytes, HaveTheDocumentedLayout) {
    EXPECT_EQ(Written(Success), "\x01");
    EXPECT_EQ(Written(Error(0x2E500BE, u"é", {{"w", u"é"}}, kSite)),
              "\x01\xBE\x00\xE5\x02\x08\x07\x06\x05\x04\x03\x02\x01\xC3\xA9\0"
              "w\0W\xC3\xA9\0"
              "$module\0Acorvalux_glxa64_42582\0"
              "$file\0Af.cpp\0$func\0AFn\0$line\0N\x0C\0\0\0\0\0\0\0\0"s);
}

TEST(ErrorBytes, ChainComesBackWithFieldsAndLocations) {
    const std::string bytes = Written(Error(1, u"outer", {{"w", u"é"}, {"a", "\xFF"}}, kSite).WithErrno(EPERM));
    const Error read = Read(bytes);

    EXPECT_EQ(Written(read), bytes);
    EXPECT_EQ(read.Head()->GetFieldNames(), "w,a,$module");
    EXPECT_EQ(read.Head()->Location().line, 12U);
    EXPECT_EQ(read.Head()->Location().file, Read(bytes).Head()->Location().file) << "not the same copy";
    EXPECT_EQ(read.Cause().Head()->GetNumber("code"), std::uint64_t{EPERM});
}

TEST(ErrorBytes, CutAnywhereTheyGiveTheCompleteNodesAndTellDamageFromSuccess) {
    const Error outer(1, u"outer", kSite);
    const std::size_t firstEnd = Written(outer).size();
    const std::string bytes = Written(outer.WithErrno(EPERM));

    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::string cut = bytes.substr(0, size);
        EXPECT_EQ(Written(Read(cut)), size < firstEnd ? "\x01" : Written(outer)) << size;
        EXPECT_EQ(Error::IsDamagedRecord(AsBytes(cut)), size > 1 && size < firstEnd) << size;
    }
    const std::string head = "\x01\x07\0\0\0"s + std::string(8, '\0');
    for (const std::string& damaged : {"\x02"s + bytes.substr(1), head + "\xFF\0\0"s, head + "\0name\0X\0\0"s}) {
        EXPECT_OK(Read(damaged));
        EXPECT_TRUE(Error::IsDamagedRecord(AsBytes(damaged)));
    }
    EXPECT_FALSE(Error::IsDamagedRecord(AsBytes("\x01"s + std::string(12, '\0'))));
}

TEST(ErrorBytes, HostileChainNeitherOverflowsTheStackNorKeepsItsNamesForEver) {
    std::string bytes = "\x01";
    for (int i = 0; i < 100'000; ++i) {
        bytes += "\x07\0\0\0"s + std::string(9, '\0') + "$file\0A"s + std::to_string(i) + "\0\0"s;
    }
    const Error error = Read(bytes);
    const ErrorInfo* last = error.Head();
    while (last->Inner() != nullptr) {
        last = last->Inner();
    }
    EXPECT_STREQ(error.Head()->Location().file, "0");
    EXPECT_EQ(last->Location().file, nullptr);
}

}  // namespace
}  // namespace Common
