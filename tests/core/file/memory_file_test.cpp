#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/control_requests.h>
#include <corvalux/core/file/memory_file.h>

#include "support/errors.h"

namespace {

namespace Errors = Corvalux::Errors;
using Common::MemoryFile;
using namespace std::string_literals;

std::string ContentsOf(MemoryFile& file) {
    return {static_cast<const char*>(file.GetData()), file.GetSize()};
}

TEST(MemoryFile, WritesOverwriteAppendAndFillGapsWithZeros) {
    const auto file = MemoryFile::Create();
    EXPECT_EQ(file->GetData(), nullptr);

    file->Write("abcd", 4);
    file->SetPosition(2);
    file->Write("12345", 5);
    EXPECT_EQ(file->SeekEnd(2), 9);
    file->Write("z", 1);
    EXPECT_EQ(ContentsOf(*file), "ab12345\0\0z"s);

    file->Truncate(3);
    file->Truncate(5);
    EXPECT_EQ(ContentsOf(*file), "ab1\0\0"s);
    EXPECT_EQ(file->Move(0), 10);
    EXPECT_OK(file->GetError());
}

TEST(MemoryFile, OnlyAnExactReadTreatsTheEndAsAnError) {
    const auto file = MemoryFile::Create();
    file->Write("abcd", 4);
    file->SetPosition(1);
    char buffer[10] = {};
    std::size_t done = 0;
    file->Read(buffer, sizeof buffer, &done);
    EXPECT_EQ(std::string(buffer, done), "bcd");
    file->Read(buffer, 0);
    EXPECT_OK(file->GetError());

    file->Reset();
    file->Read(buffer, sizeof buffer);
    ASSERT_CODE(file->GetError(), Errors::EndOfFile.code);
    EXPECT_STREQ(file->GetError().Head()->Location().function, "Read");
}

TEST(MemoryFile, NothingIsTransferredOutsideTheLimits) {
    using Limits = std::numeric_limits<std::int64_t>;
    for (const std::int64_t position :
         {std::int64_t{-1}, Limits::min(), Limits::max(), std::int64_t{MemoryFile::kMaxSize}}) {
        const auto file = MemoryFile::Create();
        file->Write("abcd", 4);
        EXPECT_EQ(file->SetPosition(position), position);
        char byte = 0;
        std::size_t done = 1;
        file->Read(&byte, 1, &done);
        EXPECT_EQ(done, 0U);
        file->Write(&byte, 1, &done);
        EXPECT_EQ(done, 0U);
        EXPECT_OK(file->GetError());

        file->Write(&byte, 1);
        EXPECT_CODE(file->GetError(), Errors::DiskFull.code);
        EXPECT_EQ(ContentsOf(*file), "abcd");
    }
}

TEST(MemoryFile, AnErrorStopsEverythingButMovesUntilItIsTaken) {
    const auto file = MemoryFile::Create();
    file->Write("abcd", 4);
    file->Truncate(MemoryFile::kMaxSize + 1);

    file->Write("efgh", 4);
    file->Truncate(0);
    file->LockShared(0, 1, true);
    EXPECT_EQ(file->SetPosition(1), 1);
    char byte = 0;
    file->Read(&byte, 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(ContentsOf(*file), "abcd");

    EXPECT_CODE(file->TakeError(), Errors::FileWriteFailed.code);
    file->Read(&byte, 1);
    EXPECT_EQ(byte, 'b');
}

TEST(MemoryFile, SaysThatItHasNoLocksAndNoControlRequests) {
    const auto file = MemoryFile::Create();
    const auto expectUnsupported = [&](const char* operation) {
        const Common::Error error = file->TakeError();
        ASSERT_CODE(error, Errors::OperationNotSupported.code);
        EXPECT_STREQ(error.Head()->Location().function, operation);
    };
    file->LockShared(0, 1, false);
    expectUnsupported("LockShared");
    file->LockExclusive(0, 1, false);
    expectUnsupported("LockExclusive");
    file->Unlock(0, 1);
    expectUnsupported("Unlock");
    SetAppendModeRequest request;
    file->IOCTL(&request);
    expectUnsupported("IOCTL");
}

}  // namespace
