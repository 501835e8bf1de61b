#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <fstream>
#include <numeric>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include <corvalux/core/security/scoped_context.h>
#include <corvalux/core/security/views.h>

#include "core/security/own_thread.h"
#include "fixtures.h"
#include "support/inbox.h"
#include "support/temp_dir.h"

namespace Security {
namespace {

using Common::Here;
using Testing::InChildProcess;
using Testing::kNobody;
using Testing::kStranger;
using Testing::Thrown;
using Testing::TokenOf;

constexpr std::uint32_t kCannotSwitch = 0x2740005;

/// All that the kernel knows of the calling thread's rights.
std::string KernelView() {
    std::ifstream status("/proc/thread-self/status");
    std::string view;
    for (std::string line; std::getline(status, line);) {
        for (const char* key : {"Uid:", "Gid:", "Groups:", "CapPrm:", "CapEff:"}) {
            view += line.starts_with(key) ? line + '\n' : "";
        }
    }
    EXPECT_FALSE(view.empty());
    return view;
}

std::set<gid_t> Groups() {
    std::vector<gid_t> groups(getgroups(0, nullptr));
    groups.resize(getgroups(static_cast<int>(groups.size()), groups.data()));
    return {groups.begin(), groups.end()};
}

/// The switch must fail and leave the thread as it was.
void ExpectRefused(const Token& token) {
    const std::string before = KernelView();
    const Token actingAs = GetImpersonationToken(Here());

    const Common::Error error = Thrown([&] { const ScopedContext scope(Here(), token); });
    EXPECT_CODE(error, kCannotSwitch);
    EXPECT_CODE(error.Cause(), CoreErrors::kSwitchFailed);
    EXPECT_EQ(KernelView(), before);
    EXPECT_EQ(GetImpersonationToken(Here()).Handle(), actingAs.Handle());
}

/// Makes a root process `nobody` with just these capabilities, as a service manager can.
void BecomeNobodyWith(std::uint32_t capabilities) {
    ASSERT_EQ(prctl(PR_SET_KEEPCAPS, 1UL), 0);
    Testing::BecomeNobody();
    ASSERT_EQ(prctl(PR_SET_KEEPCAPS, 0UL), 0);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {{capabilities, capabilities, 0}};
    ASSERT_EQ(syscall(SYS_capset, &header, sets), 0);
}

class Impersonation : public testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT("to act as other users");
        ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
        Testing::WriteFile(secret_, "for root and its group");
        ASSERT_EQ(chmod(secret_.c_str(), 0640), 0);
    }

    bool CanOpenSecret() const { return static_cast<bool>(Common::UniqueFd(open(secret_.c_str(), O_RDONLY))); }

private:
    Testing::TempDir dir_;
    const std::string secret_ = dir_ / "secret";
};

TEST_F(Impersonation, OneThreadLosesRootsRightsWhileAnotherKeepsThem) {
    Testing::Inbox<bool> couldOpen;
    Testing::Inbox<bool> mayGoOn;
    std::thread guest([&] {
        {
            const ScopedContext scope(Here(), TokenOf(kNobody));
            couldOpen.Put(CanOpenSecret());
            mayGoOn.Take();
        }
        couldOpen.Put(CanOpenSecret());
    });

    EXPECT_FALSE(couldOpen.Take());
    EXPECT_TRUE(CanOpenSecret());
    EXPECT_TRUE(GetImpersonationToken(Here()).IsEmpty());
    mayGoOn.Put(true);
    EXPECT_TRUE(couldOpen.Take());
    guest.join();
}

TEST_F(Impersonation, ScopesNestAndGiveEveryGroupBack) {
    InChildProcess([] {
        std::vector<gid_t> many(100);
        std::iota(many.begin(), many.end(), 0);
        ASSERT_EQ(setgroups(many.size(), many.data()), 0);
        const std::string asProcess = KernelView();
        {
            const Token outer = CreatePosixToken(Here(), {kStranger, kStranger + 1});
            const ScopedContext outerScope(Here(), outer);
            const std::string asOuter = KernelView();
            EXPECT_EQ(geteuid(), kStranger);
            EXPECT_EQ(getegid(), kStranger + 1);
            EXPECT_THAT(Groups(), testing::ElementsAre(kStranger + 1));
            EXPECT_EQ(GetPosixView(GetProcessToken(Here())).uid, 0U);
            {
                const ScopedContext innerScope(Here(), TokenOf(kNobody));
                EXPECT_EQ(geteuid(), kNobody);
            }
            {
                const ScopedContext innerScope(Here(), GetProcessToken(Here()));
                EXPECT_EQ(KernelView(), asProcess);
            }
            EXPECT_EQ(KernelView(), asOuter);
            EXPECT_EQ(GetCurrentToken(Here()).Handle(), outer.Handle());
        }
        EXPECT_EQ(KernelView(), asProcess);
        EXPECT_TRUE(GetCurrentToken(Here()).Has(TokenFlag::Process));
    });
}

TEST_F(Impersonation, OwnThreadsActAsTheProcessWhoeverStartsThem) {
    const std::string asProcess = KernelView();
    const auto expectOwnThreadsActAsProcess = [&asProcess] {
        Testing::Inbox<std::string> views;
        std::unique_ptr<Common::Thread> joinable;
        ASSERT_OK(StartThread(joinable, [&views] { views.Put(KernelView()); }));
        ASSERT_OK(StartDetachedThread([&views] { views.Put(KernelView()); }));
        EXPECT_EQ(views.Take(), asProcess);
        EXPECT_EQ(views.Take(), asProcess);
        joinable->Wait();
        EXPECT_EQ(geteuid(), kNobody);
    };

    const ScopedContext scope(Here(), TokenOf(kNobody));
    expectOwnThreadsActAsProcess();
    // Nobody has told the library about this one.
    std::thread(expectOwnThreadsActAsProcess).join();
}

TEST_F(Impersonation, HostThreadKnowsTheIdentityThatItInherited) {
    Testing::Inbox<bool> creatorHasLeft;
    std::thread heir;
    {
        const ScopedContext scope(Here(), TokenOf(kNobody));
        heir = std::thread([&] {
            creatorHasLeft.Take();
            EXPECT_EQ(GetPosixView(GetProcessToken(Here())).uid, 0U);
            EXPECT_EQ(GetPosixView(GetImpersonationToken(Here())).uid, kNobody);
            const std::string inherited = KernelView();
            {
                const ScopedContext other(Here(), TokenOf(kStranger));
                EXPECT_EQ(geteuid(), kStranger);
            }
            EXPECT_EQ(KernelView(), inherited);
        });
    }
    creatorHasLeft.Put(true);
    heir.join();
}

TEST_F(Impersonation, PrivilegesThatTheHostHasPutAsideAreNotTakenBack) {
    InChildProcess([] {
        const Token root = TokenOf(0);
        { const ScopedContext earlierCall(Here(), TokenOf(kNobody)); }
        ASSERT_EQ(GetPosixView(GetProcessToken(Here())).uid, 0U);

        // The same ids as those of an impersonating thread, with root's still saved.
        ASSERT_EQ(setgroups(1, &kNobody), 0);
        ASSERT_EQ(setegid(kNobody), 0);
        ASSERT_EQ(seteuid(kNobody), 0);
        const std::string dropped = KernelView();

        EXPECT_EQ(GetPosixView(GetProcessToken(Here())).uid, kNobody);
        ExpectRefused(root);
        std::unique_ptr<Common::Thread> thread;
        ASSERT_OK(StartThread(thread, [&dropped] { EXPECT_EQ(KernelView(), dropped); }));
        thread->Wait();
    });
}

TEST_F(Impersonation, TokenMadeWhileTheProcessWasThatUserStillSwitchesLater) {
    InChildProcess([this] {
        ASSERT_EQ(setegid(kNobody), 0);
        ASSERT_EQ(seteuid(kNobody), 0);
        const Token caller = TokenOf(kNobody);
        ASSERT_EQ(seteuid(0), 0);

        const ScopedContext scope(Here(), caller);
        EXPECT_FALSE(CanOpenSecret());
    });
}

TEST_F(Impersonation, CapabilitiesThatTheKernelWouldKeepAreNotLentToTheCaller) {
    const auto expectNotLent = [this] {
        const std::string asProcess = KernelView();
        for (const uid_t caller : {kStranger, uid_t{0}, kStranger}) {
            {
                const ScopedContext scope(Here(), TokenOf(caller));
                EXPECT_EQ(geteuid(), caller);
                EXPECT_EQ(CanOpenSecret(), caller == 0);
            }
            EXPECT_EQ(KernelView(), asProcess);
        }
    };
    InChildProcess([&] {
        BecomeNobodyWith(CAP_TO_MASK(CAP_SETUID) | CAP_TO_MASK(CAP_SETGID) | CAP_TO_MASK(CAP_DAC_OVERRIDE));
        expectNotLent();
    });
    InChildProcess([&] {
        ASSERT_EQ(prctl(PR_SET_SECUREBITS, static_cast<unsigned long>(SECBIT_NO_SETUID_FIXUP)), 0);
        expectNotLent();
    });
}

TEST_F(Impersonation, SwitchThatFailsHalfWayIsUndone) {
    InChildProcess([] {
        BecomeNobodyWith(CAP_TO_MASK(CAP_SETGID));
        ExpectRefused(TokenOf(kStranger));

        const ScopedContext otherGroup(Here(), CreatePosixToken(Here(), {kNobody, kStranger}));
        ExpectRefused(TokenOf(kStranger));
        EXPECT_CODE(Thrown([] { Impersonate(TokenOf(kStranger)); }), CoreErrors::kSwitchFailed);
        EXPECT_EQ(getegid(), kStranger);
    });
}

TEST_F(Impersonation, ThreadThatCannotGetItsIdentityBackEndsTheProcess) {
    Testing::Process child([] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        const ScopedContext scope(Here(), TokenOf(kNobody));
        return setresuid(kNobody, kNobody, kNobody);
    });
    EXPECT_THAT(child.ReadAll(), testing::HasSubstr("!\"fatal security violation\""));
    EXPECT_EQ(child.Wait(), 128 + SIGABRT);
}

TEST(ScopedContext, ProcessTokenNeedsNoSwitch) {
    const ScopedContext scope(Here(), GetProcessToken(Here()));
    EXPECT_TRUE(GetImpersonationToken(Here()).IsEmpty());
}

TEST(ScopedContext, OrdinaryProcessActsOnlyAsItself) {
    InChildProcess([] {
        if (geteuid() == 0) {
            // With a group that its account lacks, which it then may not put aside.
            ASSERT_EQ(setgroups(1, &kStranger), 0);
            ASSERT_EQ(setgid(kNobody), 0);
            ASSERT_EQ(setuid(kNobody), 0);
        }
        ExpectRefused(TokenOf(0));

        const Token self = CreatePosixToken(Here(), {geteuid(), getegid()});
        const ScopedContext scope(Here(), self);
        EXPECT_EQ(GetImpersonationToken(Here()).Handle(), self.Handle());
        ExpectRefused(CreatePosixToken(Here(), {kStranger + 1, getegid()}));
        ExpectRefused(CreatePosixToken(Here(), {geteuid(), kStranger + 1}));
    });
}

TEST(OwnThread, ThreadThatTheSystemRefusesIsAnErrorAndItsRoutineIsReleased) {
    InChildProcess([] {
        if (geteuid() == 0) {
            Testing::BecomeNobody();
        }
        const rlimit noThreads = {0, 0};
        ASSERT_EQ(setrlimit(RLIMIT_NPROC, &noThreads), 0);

        const auto captured = std::make_shared<int>();
        EXPECT_CODE(StartDetachedThread([captured] { ADD_FAILURE(); }), Common::kPosixErrorCode);
        EXPECT_EQ(captured.use_count(), 1);
    });
}

}  // namespace
}  // namespace Security
