/*
 * Counts through handles, from one thread or several, and compares the samples read back. Each
 * test has a family with a new GUID as its name, so counts made elsewhere in the process can be
 * filtered out.
 */
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <corvalux/base/guid.h>
#include <corvalux/platform/metrics.h>

namespace {

using testing::ElementsAre;
using testing::FieldsAre;

class Counters : public testing::Test {
protected:
    Metrics::Handle Counter(const char* result) const {
        Metrics::Handle family = 0;
        // Runs again for each counter of a test, so a name that exists already must lead to the
        // same family.
        Family_Create(&family, Metrics::kCounterFamily, name.c_str(), "Counts calls", nullptr, 0, nullptr, 0);
        const Metrics::Label label = {"result", result};
        Metrics::Handle counter = 0;
        Metric_Create(&counter, family, &label, 1);
        return counter;
    }

    std::vector<Metrics::Sample> Samples() const {
        std::vector<Metrics::Sample> samples;
        Metric_ReadAll(&samples);
        std::erase_if(samples, [this](const Metrics::Sample& sample) { return sample.family != name; });
        return samples;
    }

    auto Is(const char* result, double value) const {
        return FieldsAre(name, "Counts calls", Metrics::Labels{{"result", result}}, value);
    }

    // A family lasts as long as the process.
    const std::string name = Common::Guid::New().ToString();
};

TEST_F(Counters, ThreadsThatCreateTheSameCounterShareItAndLoseNothing) {
    Counter("fail");
    std::vector<std::jthread> threads(4);
    for (std::jthread& thread : threads) {
        thread = std::jthread([this] {
            const Metrics::Handle counter = Counter("success");
            for (int i = 0; i < 10000; ++i) {
                Metric_Add(counter, 0.5);
            }
        });
    }
    // Destroying a jthread joins it, so all additions are done before the samples are read. 4
    // threads × 10000 × 0.5 gives 20000, and a double holds every step exactly.
    threads.clear();

    EXPECT_THAT(Samples(), ElementsAre(Is("fail", 0), Is("success", 20000)));
}

TEST_F(Counters, HandleZeroIsIgnored) {
    Counter("success");
    // Starts at 1 to show that the failed creation itself writes 0.
    Metrics::Handle orphan = 1;
    Metric_Create(&orphan, 0, nullptr, 0);
    ASSERT_EQ(orphan, 0U);

    Metric_Add(orphan, 1);
    EXPECT_THAT(Samples(), ElementsAre(Is("success", 0)));
}

}  // namespace
