#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <corvalux/base/mutex.h>
#include <corvalux/platform/metrics.h>

/// Handles to the metrics service, which keeps what they name for as long as the process lives.
namespace Core::Counters {

struct Counter {
    Metrics::Handle handle = 0;
};

template <typename Metric>
class Family {
public:
    Family(const char* name, const char* help, Metrics::Labels constantLabels = {})
        : constantLabels_(std::move(constantLabels)) {
        Family_Create(&handle_, Metrics::kCounterFamily, name, help, nullptr, 0, &constantLabels_, 0);
    }
    virtual ~Family() = default;

    /// The metric has these labels and then the family's own.
    std::shared_ptr<Metric> CreateMetric(std::vector<Metrics::Label> labels) const {
        for (const auto& [key, value] : constantLabels_) {
            labels.push_back({key.c_str(), value.c_str()});
        }
        auto metric = std::make_shared<Metric>();
        Metric_Create(&metric->handle, handle_, labels.data(), labels.size());
        return metric;
    }

private:
    Metrics::Handle handle_ = 0;
    const Metrics::Labels constantLabels_;
};

/// A family whose metrics are known by number. Any thread may call.
template <typename Metric>
class MetricsHolder : public Family<Metric> {
public:
    using Family<Metric>::Family;

    /// An index keeps the first metric that it is given.
    void Set(std::uint64_t index, std::shared_ptr<Metric> metric) {
        const Common::MutexLock lock(mutex_);
        metrics_.try_emplace(index, std::move(metric));
    }

    /// An index without a metric reaches the service as handle 0.
    void Add(std::uint64_t index, double value) { Metric_Add(HandleOf(index), value); }

private:
    Metrics::Handle HandleOf(std::uint64_t index) {
        const Common::MutexLock lock(mutex_);
        const auto found = metrics_.find(index);
        return found != metrics_.end() ? found->second->handle : 0;
    }

    Common::Mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Metric>> metrics_ GUARDED_BY(mutex_);
};

using CountersHolder = MetricsHolder<Counter>;

}  // namespace Core::Counters
