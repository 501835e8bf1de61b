#include <unistd.h>

#include <barrier>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <thread>

#include <gmock/gmock.h>

#include <corvalux/base/text.h>

#include "registry_fixture.h"
#include "support/process.h"

namespace Testing {
namespace {

using RegistryContention = RegistryFixture;

std::u16string Name(unsigned writer, unsigned number) {
    return Common::Widen(std::to_string(writer) + '.' + std::to_string(number));
}

void RunOnThreads(unsigned count, const std::function<void(unsigned)>& body) {
    std::vector<std::jthread> threads;
    for (unsigned index = 0; index < count; ++index) {
        threads.emplace_back(body, index);
    }
}

TEST_F(RegistryContention, EightProcessesAddAHundredValuesEachAndAllAreThere) {
    constexpr unsigned kWriters = 8;
    constexpr unsigned kValues = 100;
    constexpr unsigned kValuesPerWriteBack = 5;
    std::deque<Process> writers;
    for (unsigned writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([this, writer] {
            for (unsigned number = 0; number < kValues;) {
                const KeyPtr app = App();
                do {
                    Set(*app, Name(writer, number), number);
                } while (++number % kValuesPerWriteBack != 0);
            }
            return 0;
        });
    }
    for (Process& writer : writers) {
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_EQ(ValueNames(*App()).size(), kWriters * kValues);
    EXPECT_EQ(Files(), std::set<std::string>{"App.config"});
}

TEST_F(RegistryContention, FirstWritersOfAFileDoNotEraseEachOther) {
    constexpr unsigned kWriters = 4;
    constexpr unsigned kFiles = 40;
    std::barrier together(kWriters);
    RunOnThreads(kWriters, [&](unsigned writer) {
        const KeyPtr company = Company();
        for (unsigned file = 0; file < kFiles; ++file) {
            const KeyPtr key = CreateKey(*company, Name(0, file));
            Set(*key, Name(writer, 0), 1U);
            together.arrive_and_wait();
        }
    });
    EXPECT_EQ(Files().size(), kFiles);
    for (unsigned file = 0; file < kFiles; ++file) {
        EXPECT_EQ(ValueNames(*OpenKey(*Company(), Name(0, file))).size(), kWriters) << file;
    }
}

TEST_F(RegistryContention, KilledWritersLoseNoFinishedWrite) {
    constexpr unsigned kKills = 30;
    constexpr std::size_t kAtOnce = 4;
    constexpr unsigned kLongestDelayUs = 3000;
    App();
    std::minstd_rand random(std::random_device{}());
    std::deque<Process> writers;
    std::map<std::u16string, std::uint32_t> finished;

    // Each writer counts up a value of its own, and reports every count that it has written back.
    const auto killOldest = [&](unsigned writer) {
        Process& victim = writers.front();
        std::optional<std::string> line = victim.ReadLine();
        usleep(static_cast<useconds_t>(random() % kLongestDelayUs));
        victim.Signal(SIGKILL);
        for (; line; line = victim.ReadLine()) {
            finished[Name(writer, 0)] = static_cast<std::uint32_t>(std::stoul(*line));
        }
        EXPECT_EQ(victim.Wait(), 128 + SIGKILL);
        writers.pop_front();
    };
    for (unsigned started = 0, killed = 0; killed < kKills; ++killed) {
        for (; started < kKills && writers.size() < kAtOnce; ++started) {
            writers.emplace_back([this, started]() -> int {
                for (std::uint32_t count = 1;; ++count) {
                    Set(*App(), Name(started, 0), count);
                    dprintf(STDOUT_FILENO, "%u\n", count);
                }
            });
        }
        killOldest(killed);

        const KeyPtr app = App();
        for (const auto& [name, count] : finished) {
            ASSERT_THAT(std::get<std::uint32_t>(Get(*app, name)), testing::AnyOf(count, count + 1));
        }
    }
    EXPECT_EQ(finished.size(), kKills);
    EXPECT_FALSE(Files().contains("App.config.damaged"));
    EXPECT_EQ(Testing::Run({"xmllint", "--noout", file_}).exitCode, 0);
}

TEST_F(RegistryContention, ThreadReadsItsOwnWriteWhoeverReleasesTheFile) {
    const KeyPtr company = Company();
    RunOnThreads(4, [&](unsigned thread) {
        for (std::uint32_t count = 0; count < 200; ++count) {
            Set(*CreateKey(*company, u"App"), Name(thread, 0), count);
            ASSERT_EQ(Get(*CreateKey(*company, u"App"), Name(thread, 0)), Data(count));
        }
    });
}

TEST_F(RegistryContention, ThreadsCreateWalkAndDeleteInOneFile) {
    constexpr unsigned kThreads = 4;
    constexpr unsigned kRounds = 200;
    KeyPtr app = App();
    RunOnThreads(kThreads, [&](unsigned thread) {
        for (unsigned round = 0; round < kRounds; ++round) {
            Set(*CreateKey(*app, Name(thread, 0)), Name(0, round), round);

            // Any of these may find that another thread has just deleted the key.
            const KeyPtr contested = CreateKey(*app, u"Contested\\Inner");
            if (ValuePtr value; !contested->CreateValue(Name(thread, 0).c_str(), value)) {
                value->SetValue(round);
            }
            for (auto entry = contested->GetValueIterator(); entry && entry->IsValid(); entry->Next()) {
                if (const ValuePtr value = entry->Get()) {
                    contested->DeleteValue(NameOf(*value).c_str());
                }
            }
            SubkeyNames(*app);
            app->DeleteSubkey(u"Contested");
        }
    });
    app = nullptr;
    for (unsigned thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(ValueNames(*OpenKey(*App(), Name(thread, 0))).size(), kRounds);
    }
}

}  // namespace
}  // namespace Testing
