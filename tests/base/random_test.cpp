#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <gmock/gmock.h>

#include <corvalux/base/random.h>

#include "support/process.h"

namespace Common {
namespace {

struct RefusedCall {
    int number;
    int errorNumber;
};

/// Makes the kernel answer these calls of this process with their error, as an old seccomp filter does for calls
/// that it does not know.
bool Refuse(const std::vector<RefusedCall>& calls) {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const RefusedCall& call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(call.errorNumber)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

/// Prints, in hexadecimal, one line for each draw of the given sizes.
int PrintDraws(const std::vector<std::size_t>& sizes) {
    for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> bytes(size);
        if (!GetRandomBytes(bytes.data(), bytes.size())) {
            return 1;
        }
        for (const std::uint8_t byte : bytes) {
            std::printf("%02x", byte);
        }
        std::printf("\n");
    }
    return 0;
}

TEST(Random, WithoutTheCallTheDeviceServes) {
    // One draw from the pool, and one too large for it.
    const std::vector<std::size_t> sizes{16, 16, 4096};
    Testing::Process child([&] {
        std::uint8_t probe = 0;
        if (!Refuse({{SYS_getrandom, ENOSYS}}) || getrandom(&probe, 1, 0) != -1 || errno != ENOSYS) {
            return 2;
        }
        return PrintDraws(sizes);
    });
    std::vector<std::string> draws;
    while (const auto line = child.ReadLine()) {
        draws.push_back(*line);
    }
    ASSERT_EQ(child.Wait(), 0);
    ASSERT_EQ(draws.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(draws[i].size(), 2 * sizes[i]);
        EXPECT_NE(draws[i], std::string(2 * sizes[i], '0'));
    }
    EXPECT_NE(draws[0], draws[1]);
}

TEST(Random, WithNeitherCallNorDeviceTheProcessEnds) {
    Testing::Process child([] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        if (!Refuse({{SYS_getrandom, ENOSYS}, {SYS_open, EACCES}, {SYS_openat, EACCES}})) {
            return 2;
        }
        return PrintDraws({16}) == 0 ? 0 : 3;
    });
    EXPECT_THAT(child.ReadAll(), testing::StartsWith("Assertion failed: !\"Can't read from random device\""));
    EXPECT_EQ(child.Wait(), 128 + SIGABRT);
}

}  // namespace
}  // namespace Common
