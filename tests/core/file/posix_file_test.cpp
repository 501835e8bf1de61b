/*
 * Exercises open files through real descriptors: transfers, seeking, locks and control requests,
 * together with the sector arithmetic and the mapping from errno to error kinds. A file keeps its
 * first error until it is taken, and transfers do nothing while it stands, so a test can run
 * several steps and look once at the end. A Write that is given a byte count accepts a short
 * transfer, while one without it must be complete.
 */
#include "core/file/posix/posix_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <corvalux/core/file/control_requests.h>

#include "core/file/posix/posix_error.h"
#include "core/file/posix/sector_lookup.h"
#include "local_dir_fixture.h"

namespace Testing {
namespace {

using PosixFile = LocalDirTest;
using namespace std::string_literals;

TEST_F(PosixFile, ReadsWritesMovesAndTruncates) {
    const auto file = dir->Create(u"f", false);
    file->Write("0123456789", 10);
    EXPECT_EQ(file->SeekEnd(-4), 6);
    EXPECT_EQ(file->GetSize(), 10U);

    char buffer[100];
    std::size_t done = 0;
    file->Read(buffer, sizeof buffer, &done);
    EXPECT_EQ(std::string(buffer, done), "6789");
    file->Read(buffer, sizeof buffer, &done);
    EXPECT_EQ(done, 0U);

    // Truncating leaves the position at 10, so moving back 6 lands on 4. The write there leaves
    // byte 3 as a gap, which reads as NUL.
    file->Truncate(3);
    EXPECT_EQ(file->Move(-6), 4);
    file->Write("x", 1);
    file->Flush();
    EXPECT_OK(file->GetError());
    EXPECT_EQ(ReadFile(temp / "f"), "012\0x"s);
}

TEST_F(PosixFile, TheFirstErrorStaysAndStopsTheTransfers) {
    WriteFile(temp / "f", "abc");
    const auto file = dir->OpenReadWrite(u"f", false);
    EXPECT_EQ(file->SetPosition(-1), 0);

    char byte = 0;
    file->Read(&byte, 1);
    file->Write("x", 1);
    file->Truncate(0);
    // SeekEnd still works after the error. Changing errno here shows that the stored error holds
    // the EINVAL from the failed seek and does not look at errno later.
    errno = EBADF;
    EXPECT_EQ(file->SeekEnd(0), 3);

    EXPECT_EQ(byte, 0);
    EXPECT_EQ(ReadFile(temp / "f"), "abc");
    EXPECT_CODE(file->GetError(), Errors::FileSeekFailed.code);
    EXPECT_EQ(ErrnoOf(file->GetError()), EINVAL);
}

TEST_F(PosixFile, ReportsADescriptorThatRefusesATransfer) {
    WriteFile(temp / "f", "abc");
    char byte = 0;
    posix_file readOnly(open((temp / "f").c_str(), O_RDONLY), true);
    readOnly.Write(&byte, 1);
    EXPECT_CODE(readOnly.GetError(), Errors::FileWriteFailed.code);

    posix_file folder(open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY), true);
    folder.Read(&byte, 1);
    EXPECT_CODE(folder.GetError(), Errors::FileReadFailed.code);
    EXPECT_EQ(ErrnoOf(folder.GetError()), EISDIR);
}

TEST_F(PosixFile, AFullDiskIsAShortCountAndFailsAnExactWrite) {
    // With a count the write reports how much went in and raises no error; the next write has
    // neither room nor a count, so it fails with DiskFull. The limit of 4 lets in "0123" out of
    // ten bytes.
    const auto expectFullAfter = [](ro_file& file, std::size_t room) {
        std::size_t done = 0;
        file.Write("0123456789", 10, &done);
        EXPECT_EQ(done, room);
        EXPECT_OK(file.GetError());
        file.Write("x", 1);
        EXPECT_CODE(file.GetError(), Errors::DiskFull.code);
    };
    posix_file full(open("/dev/full", O_WRONLY), true);
    expectFullAfter(full, 0);

    const FileSizeLimit limit(4);
    expectFullAfter(*dir->Create(u"f", false), 4);
}

/// Sends the calling thread a signal once it sleeps in the given system call, then runs `unblock`.
std::jthread InterruptWhenIn(long systemCall, std::function<void()> unblock) {
    // The handler is a plain function without captures, so its counter must be static, and atomic
    // because another thread reads it.
    static std::atomic<int> signals;
    // Without SA_RESTART the sleeping call returns EINTR instead of being resumed by the kernel.
    struct sigaction withoutRestart = {};
    withoutRestart.sa_handler = [](int) { ++signals; };
    sigaction(SIGUSR1, &withoutRestart, nullptr);

    // The path is built on the calling thread because gettid must name the sleeper. While that
    // thread is blocked, this file begins with the number of its system call.
    const std::string state = "/proc/self/task/" + std::to_string(gettid()) + "/syscall";
    return std::jthread([=, sleeper = pthread_self(), before = signals.load()] {
        while (!ReadFile(state).starts_with(std::to_string(systemCall) + ' ')) {
            std::this_thread::yield();
        }
        pthread_kill(sleeper, SIGUSR1);
        // The handler must have run before the call is unblocked, or the transfer could finish
        // without having been interrupted.
        while (signals == before) {
            std::this_thread::yield();
        }
        unblock();
    });
}

TEST_F(PosixFile, ASignalFailsNeitherAReadNorAWrite) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    posix_file source(ends[0], true);
    posix_file sink(ends[1], true);
    std::string pipeful(static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ)), 'x');
    char byte = 0;
    {
        const auto writer = InterruptWhenIn(SYS_read, [&] { sink.Write("a", 1); });
        source.Read(&byte, 1);
    }
    EXPECT_OK(source.GetError());
    EXPECT_EQ(byte, 'a');

    // This fills the pipe to its capacity, so writing one more byte blocks until the reader drains
    // it.
    sink.Write(pipeful.data(), pipeful.size());
    {
        const auto reader = InterruptWhenIn(SYS_write, [&] { source.Read(pipeful.data(), pipeful.size()); });
        sink.Write("b", 1);
    }
    EXPECT_OK(sink.GetError());
}

TEST_F(PosixFile, ByteRangeLocksExcludeOtherOpeningsOfTheirRangeOnly) {
    const auto first = dir->Create(u"f", true);
    const auto second = dir->OpenReadWrite(u"f", true);
    // The arguments are start, length and whether to wait. Both openings belong to one process, so
    // the locks must belong to the opening: classic fcntl record locks are held per process and
    // would not conflict here.
    first->LockShared(0, 1, false);
    second->LockShared(0, 1, false);
    second->LockExclusive(1, 1, false);
    EXPECT_OK(second->GetError());

    second->LockExclusive(0, 1, false);
    EXPECT_CODE(second->TakeError(), Errors::FileLockFailed.code);

    // The waiting lock can succeed once the other thread has released the first opening's share of
    // byte 0.
    const std::jthread releaser([&] { first->Unlock(0, 1); });
    second->LockExclusive(0, 1, true);
    EXPECT_OK(second->GetError());
}

TEST_F(PosixFile, AFileLockedAsAWholeKeepsItsLockAndItsContents) {
    WriteFile(temp / "f", "precious");
    auto reader = dir->OpenRead(u"f", false);
    EXPECT_NE(dir->OpenRead(u"f", false), nullptr);
    // Unlocking a byte range does not give up the lock on the whole file that came with opening
    // it.
    reader->Unlock(0, 0);

    // Create must obtain its lock before it truncates, or the refusal would come after the
    // contents were lost.
    EXPECT_EQ(dir->Create(u"f", false), nullptr);
    EXPECT_CODE(dir->GetError(), Errors::FileAccessDenied.code);
    EXPECT_CODE(dir->GetError().Cause(), Errors::FileLockFailed.code);
    EXPECT_EQ(ReadFile(temp / "f"), "precious");

    reader.reset();
    EXPECT_NE(dir->Create(u"f", false), nullptr);
    EXPECT_OK(dir->GetError());
    EXPECT_EQ(ReadFile(temp / "f"), "");
}

TEST_F(PosixFile, AppendsPunchesHolesAndSetsTimesOnRequest) {
    const auto file = dir->Create(u"f", false);
    file->Write("abcdef", 6);
    // Bytes 1 and 2 become NUL and the size stays 6. In append mode the "g" goes to the end
    // although Reset moved the position to the start.
    PunchHoleRequest hole{{}, 1, 2};
    file->IOCTL(&hole);
    SetAppendModeRequest append;
    file->IOCTL(&append);
    file->Reset();
    file->Write("g", 1);
    // Milliseconds are split so that the nanoseconds stay non-negative: -1250 becomes -2 s plus
    // 750,000,000 ns.
    SetFileTimesRequest times{{}, {.modification = 1005, .access = -1250}};
    file->IOCTL(&times);
    ASSERT_OK(file->GetError());

    // Taken before ReadFile, because reading can update the access time.
    const struct stat status = StatusOf(temp / "f");
    EXPECT_EQ(std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), std::pair(1L, 5'000'000L));
    EXPECT_EQ(std::pair(status.st_atim.tv_sec, status.st_atim.tv_nsec), std::pair(-2L, 750'000'000L));
    EXPECT_EQ(ReadFile(temp / "f"), "a\0\0defg"s);

    GetSystemPathRequest forADirectory;
    file->IOCTL(&forADirectory);
    EXPECT_CODE(file->GetError(), Errors::OperationNotSupported.code);
}

TEST_F(PosixFile, ASystemRequestReportsInItsRecordAlone) {
    WriteFile(temp / "f", "abc");
    const auto file = dir->OpenRead(u"f", false);
    int unread = 0;
    SystemControlRequest count{{}, FIONREAD, reinterpret_cast<std::uint64_t>(&unread)};
    file->IOCTL(&count);
    EXPECT_EQ(unread, 3);

    SystemControlRequest forATerminal{{}, TIOCEXCL};
    // A terminal request on a regular file fails with ENOTTY. The record carries that failure, and
    // the file itself stays without an error.
    file->IOCTL(&forATerminal);
    EXPECT_EQ(forATerminal.result, -1);
    EXPECT_EQ(forATerminal.errorNumber, ENOTTY);
    EXPECT_OK(file->GetError());
}

TEST_F(PosixFile, InodeFlagsCanBeSetAndReadBack) {
    const auto file = dir->Create(u"f", false);
    GetInodeFlagsRequest get;
    file->IOCTL(&get);
    if (file->HasError()) {
        GTEST_SKIP() << "the file system has no inode flags";
    }
    SetInodeFlagsRequest set{{}, get.flags | FS_NODUMP_FL};
    file->IOCTL(&set);
    file->IOCTL(&get);
    EXPECT_OK(file->GetError());
    EXPECT_NE(get.flags & FS_NODUMP_FL, 0U);
}

TEST_F(PosixFile, FindsTheSectorOfDataAndNoneForAHole) {
    const auto file = dir->Create(u"f", false);
    file->SetPosition(1 << 20);
    file->Write("x", 1);
    // A file system may choose blocks when data is written out, so without the flush the lookup
    // could find none.
    file->Flush();
    GetSectorRequest request;
    file->IOCTL(&request);
    if (file->HasError()) {
        GTEST_SKIP() << "needs CAP_SYS_RAWIO and a file system that maps blocks";
    }
    EXPECT_NE(request.firstSector, GetSectorRequest::kHole);
    file->Reset();
    file->IOCTL(&request);
    EXPECT_EQ(request.firstSector, GetSectorRequest::kHole);
}

TEST(SectorLookup, CountsIn64BitsAndRefusesWhatItCannotCount) {
    const auto farOnTheDisk = [](std::uint32_t& block) {
        block += 0x4000'0000;
        return true;
    };
    GetSectorRequest request;
    // The position is block 2, sector 3, byte 7. Block 2 maps to 0x40000002, times 8 sectors is
    // 0x200000010, plus 3 gives 0x200000013, and 5 of the block's 8 sectors remain.
    ASSERT_TRUE(FindSector(request, 4096, 2 * 4096 + 3 * 512 + 7, farOnTheDisk));
    EXPECT_EQ(request.firstSector, 0x2'0000'0013U);
    EXPECT_EQ(request.sectorCount, 5U);

    // A block smaller than a sector is refused, as is 2^44 / 4096 = 2^32, a block number that does
    // not fit in 32 bits.
    EXPECT_FALSE(FindSector(request, 256, 0, farOnTheDisk));
    EXPECT_FALSE(FindSector(request, 4096, std::uint64_t{1} << 44, farOnTheDisk));
}

TEST(PosixError, TakesTheMoreTellingKindAndKeepsErrnoAsTheCause) {
    // An errno with a more telling kind overrides the given one, as ENOMEM does for a failed lock,
    // but EACCES leaves FileLockFailed and EOPNOTSUPP leaves HardLinksNotSupported in place.
    const struct {
        int errorNumber;
        Errors::Entry given;
        Errors::Entry expected;
    } cases[] = {
        {ETXTBSY, Errors::FileOpenFailed, Errors::FileAccessDenied},
        {EACCES, Errors::FileLockFailed, Errors::FileLockFailed},
        {ENOMEM, Errors::FileLockFailed, Errors::NotEnoughMemory},
        {ENOMEDIUM, Errors::FileOpenFailed, Errors::DriveNotReady},
        {ENOSPC, Errors::FileCreateFailed, Errors::DiskFull},
        {EROFS, Errors::FileDeleteFailed, Errors::FileReadOnly},
        {EOPNOTSUPP, Errors::FileWriteFailed, Errors::OperationNotSupported},
        {EOPNOTSUPP, Errors::HardLinksNotSupported, Errors::HardLinksNotSupported},
        {EIO, Errors::FileReadFailed, Errors::FileReadFailed},
    };
    for (const auto& failure : cases) {
        errno = failure.errorNumber;
        const Common::Error error = ReportPosixError(failure.given, Common::Here());
        EXPECT_CODE(error, failure.expected.code);
        EXPECT_EQ(error.Text(), failure.expected.Text());
        EXPECT_EQ(ErrnoOf(error), failure.errorNumber);
    }
}

}  // namespace
}  // namespace Testing
