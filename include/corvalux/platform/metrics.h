#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <corvalux/base/export.h>

// The metrics service: counters in memory, which the library adds to and the host reads back.
// Families and counters last as long as the process. Any thread may call these functions.

namespace Metrics {

/// Names a family or a counter. 0 names nothing.
using Handle = std::uint64_t;

/// Keys with their values, in the order given.
using Labels = std::vector<std::pair<std::string, std::string>>;

/// One key and its value, both borrowed for the call.
struct Label {
    const char* key;
    const char* value;
};

/// The only kind of family.
inline constexpr int kCounterFamily = 0;

/// One counter at the moment it was read.
struct Sample {
    std::string family;
    std::string help;
    Labels labels;
    double value = 0;
};

}  // namespace Metrics

extern "C" {

/// Creates the family `name`, or finds it when it exists. The handle is 0 for a null name or an unknown kind.
///
/// The buckets and options are for services that offer other kinds; pass zeros. The constant labels only describe the
/// family: the caller repeats them among the labels of each counter.
CORVALUX_EXPORT void Family_Create(Metrics::Handle* family, int kind, const char* name, const char* help,
                                   const double* buckets, std::uint64_t bucketCount,
                                   const Metrics::Labels* constantLabels, std::uint64_t options);

/// Creates the family's counter with these labels, or finds it when it exists, so that a server that is started again
/// goes on counting. The handle is 0 when the family's is.
CORVALUX_EXPORT void Metric_Create(Metrics::Handle* metric, Metrics::Handle family, const Metrics::Label* labels,
                                   std::uint64_t labelCount);

/// Adds to a counter, without taking a lock. Handle 0 is ignored.
CORVALUX_EXPORT void Metric_Add(Metrics::Handle metric, double value);

/// Replaces `samples` by every counter of the process, ordered by family and then by labels.
CORVALUX_EXPORT void Metric_ReadAll(std::vector<Metrics::Sample>* samples);
}
