#include "ipc/message/buffer_reader.h"

#include "fixtures.h"
#include "support/usage.h"

namespace Corvalux::Imp {
namespace {

TEST(BufferReader, ValuesMaySpanChunks) {
    const BufferList chunks = Chunks({Hex("0102"), "", Hex("0304 0300"), Hex("0000") + "a", "bc" + Hex("00000000"),
                                      Hex("05000000 4100 AC"), Hex("20 FF"), "yz", ""});
    BufferReader reader(chunks);
    EXPECT_EQ(reader.Read<std::uint32_t>(), 0x04030201U);
    EXPECT_EQ(reader.ReadString(), "abc");
    EXPECT_EQ(reader.ReadString(), "");
    EXPECT_EQ(reader.ReadWString(), u"A\u20AC");
    EXPECT_FALSE(reader.IsEnd());

    BufferRef target = BufferRef::Allocate(3);
    target.Append(Common::AsBytes("x"));
    reader.ReadInto(target);
    EXPECT_EQ(TextOf(target), "xyz");
    EXPECT_TRUE(reader.IsEnd());
    EXPECT_OK(reader.GetError());
}

TEST(BufferReader, FirstFailureSticks) {
    const BufferList chunks = Chunks({"ab", "c"});
    BufferReader reader(chunks);
    std::string out = "-----";
    reader.ReadBuffer(out.data(), out.size());
    EXPECT_EQ(out, "abc--");
    EXPECT_CODE(reader.GetError(), kEndOfStream);

    const BufferList tooLong = Chunks({Hex("20000000 01000000 78 00000000")});
    BufferReader failed(tooLong);
    EXPECT_EQ(failed.ReadString(), "");
    EXPECT_EQ(failed.ReadString(), "");
    EXPECT_CODE(failed.ReadError(), kEndOfStream);
    BufferRef target = BufferRef::Allocate(1);
    failed.ReadInto(target);
    EXPECT_EQ(target.size, 0U);

    const BufferList none;
    BufferReader empty(none);
    empty.ReadBuffer(nullptr, 0);
    EXPECT_TRUE(empty.IsOk());
    EXPECT_EQ(empty.Read<std::uint8_t>(), 0);
    EXPECT_FALSE(empty.IsOk());
}

TEST(BufferReader, LengthThatThePeerMadeUpCostsNoMemory) {
#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer ends the process when memory runs out";
#endif
#endif
    const BufferList chunks = Chunks({Hex("FEFFFFFF"), "tiny"});
    // An allocation that nothing touches raises no resident memory, but it does need addresses.
    const Testing::AddressSpaceLimit limit(64 * 1024 * 1024);
    BufferReader narrow(chunks);
    BufferReader wide(chunks);
    EXPECT_EQ(narrow.ReadString(), "");
    EXPECT_EQ(wide.ReadWString(), u"");
    EXPECT_CODE(narrow.GetError(), kEndOfStream);
    EXPECT_CODE(wide.GetError(), kEndOfStream);
    EXPECT_CODE(BufferReader(chunks).ReadError(), kEndOfStream);
}

TEST(BufferReader, DamagedErrorIsNotSuccess) {
    const struct {
        const char* bytes;
        std::uint32_t result;
        bool readerIsOk;
    } cases[] = {
        {"00000000", 0, true},
        {"01000000 01", 0, true},
        {"0D000000 01 00000000 0000000000000000", 0, true},
        {"10000000 01 2A000000 0000000000000000 7800 00", 42, true},
        {"0F000000 01 2A000000 0000000000000000 7800", kEndOfStream, false},
        {"10000000 02 2A000000 0000000000000000 7800 00", kEndOfStream, false},
        {"05000000 01 2A000000", kEndOfStream, false},
    };
    for (const auto& c : cases) {
        const BufferList chunks = Chunks({Hex(c.bytes)});
        BufferReader reader(chunks);
        EXPECT_CODE(reader.ReadError(), c.result) << c.bytes;
        EXPECT_EQ(reader.IsOk(), c.readerIsOk) << c.bytes;
    }
}

}  // namespace
}  // namespace Corvalux::Imp
