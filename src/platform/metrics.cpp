/*
 * Keeps counters for the whole process and hands out their addresses as integer handles, with 0
 * for none. Family_Create gives a family, Metric_Create a counter within it, and Metric_Add
 * changes that counter without the registry's mutex, which guards the maps in the other calls.
 * Kinds other than counters get 0, which the later calls accept and ignore.
 */
#include <atomic>
#include <map>

#include <corvalux/base/mutex.h>
#include <corvalux/platform/metrics.h>

#include "base/immortal.h"
#include "base/or_empty.h"

namespace {

using Counter = std::atomic<double>;

struct Family {
    std::string help;
    std::map<Metrics::Labels, Counter> counters;
};

// Nothing is ever erased, and a map never moves its elements: so a handle is simply an element's address.
struct Registry {
    Common::Mutex mutex;
    std::map<std::string, Family> families GUARDED_BY(mutex);
};

Registry& TheRegistry() {
    static Common::Immortal<Registry> registry;
    return *registry;
}

template <typename T>
Metrics::Handle ToHandle(T& element) {
    return reinterpret_cast<Metrics::Handle>(&element);
}

// T must be the type that ToHandle was given, as the number does not carry it.
template <typename T>
T& FromHandle(Metrics::Handle handle) {
    return *reinterpret_cast<T*>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

void Family_Create(Metrics::Handle* family, int kind, const char* name, const char* help, const double* /*buckets*/,
                   std::uint64_t /*bucketCount*/, const Metrics::Labels* /*constantLabels*/,
                   std::uint64_t /*options*/) {
    *family = 0;
    if (name == nullptr || kind != Metrics::kCounterFamily) {
        return;
    }
    Registry& registry = TheRegistry();
    // try_emplace leaves an existing family alone, so a repeated name gives the same handle and
    // keeps the first help text.
    const Common::MutexLock lock(registry.mutex);
    *family = ToHandle(registry.families.try_emplace(name, Family{Common::OrEmpty(help), {}}).first->second);
}

void Metric_Create(Metrics::Handle* metric, Metrics::Handle family, const Metrics::Label* labels,
                   std::uint64_t labelCount) {
    *metric = 0;
    if (family == 0) {
        return;
    }
    Metrics::Labels key;
    for (std::uint64_t i = 0; i < labelCount; ++i) {
        key.emplace_back(Common::OrEmpty(labels[i].key), Common::OrEmpty(labels[i].value));
    }
    // The first use of a label set makes a counter that starts at zero, and later ones find the
    // same counter.
    const Common::MutexLock lock(TheRegistry().mutex);
    *metric = ToHandle(FromHandle<Family>(family).counters[key]);
}

void Metric_Add(Metrics::Handle metric, double value) {
    if (metric != 0) {
        // Relaxed order is enough, because no other data is published through the counter.
        FromHandle<Counter>(metric).fetch_add(value, std::memory_order_relaxed);
    }
}

void Metric_ReadAll(std::vector<Metrics::Sample>* samples) {
    samples->clear();
    Registry& registry = TheRegistry();
    const Common::MutexLock lock(registry.mutex);
    for (const auto& [name, family] : registry.families) {
        for (const auto& [labels, counter] : family.counters) {
            // Counters may change during the walk, so the samples need not show one single moment.
            samples->push_back({name, family.help, labels, counter.load(std::memory_order_relaxed)});
        }
    }
}
