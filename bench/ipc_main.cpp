/*
 * Runs the chosen workloads one after another against a single forked server, and prints a line
 * for each figure. A workload opens its own connections, drives them through a meter, a fixed
 * number of requests or readings of the server's memory, and returns its figure, with the
 * processor time of each operation where it has one. Start-up has a fixed order: the shared tally
 * is mapped first so that the child inherits it, then the server is forked, and only then is the
 * client set up.
 */
#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_count.h"
#include "call_link.h"
#include "command_line.h"
#include "host/client.h"
#include "message_link.h"
#include "meter.h"
#include "server_process.h"

namespace Bench {
namespace {

constexpr std::string_view kUsage = R"(usage: corvalux-bench-ipc --folder DIR --period MS --crowd N [NAME:WORKLOAD...]

Measures messages and remote calls against a server in another process. docs/performance.md describes the workloads;
without any named, all are run.

  --folder DIR   an empty folder for the server's certificate and pipe
  --period MS    how long each figure is measured
  --crowd N      the idle connections of rtt-crowded; idle-memory opens a tenth as many
)";

constexpr std::size_t kSmallSize = 64;
constexpr std::size_t kPipelineDepth = 64;
constexpr std::size_t kBulkSize = 1024 * 1024;
constexpr std::size_t kBulkDepth = 4;
/// With more, the time goes into the kernel's search for a port that is not in TIME_WAIT.
constexpr std::size_t kMaxConnects = 10'000;
/// These come before the first reading of idle-memory, and pay for what the server sets up only once.
constexpr std::size_t kFirstConnections = 20;

/// What a workload runs against.
struct Setup {
    const ServerProcess& server;
    Corvalux::ConnectSettings settings;
    Period period;
    std::size_t crowd;
};

/// Letters, whose cycle does not divide any size, so that a reply from the wrong place is noticed.
std::string MakeRequest(std::size_t size) {
    // The letters run from a to w. In a request of 1 MiB the last 64 bytes begin at offset
    // 1,048,512, which leaves 11 when divided by 23, so the right reply begins with l, while the
    // start of the request begins with a.
    constexpr std::size_t kCycle = 23;
    std::string request(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        request[i] = static_cast<char>('a' + i % kCycle);
    }
    return request;
}

const std::string& SmallRequest() {
    // Built once and kept until the process ends, so any number of links can borrow it.
    static const std::string request = MakeRequest(kSmallSize);
    return request;
}

/// Each connection has had one exchange.
void AddIdleLinks(const Setup& setup, std::size_t count, std::deque<MessageLink>& links) {
    for (std::size_t i = 0; i < count; ++i) {
        // The link is built in place in a deque and never moved, since its route handler holds its
        // address. The exchange makes sure that the server has really served the connection before
        // it is left idle.
        links.emplace_back(setup.settings, SmallRequest()).Exchange();
    }
}

/// A workload's figure, and the processor time of both ends for each of its operations, where it has one.
struct Figures {
    double value;
    double processorMicrosecondsEach = 0;
};

Figures RateOf(const Meter& meter) {
    return {meter.PerSecond(), meter.ProcessorMicrosecondsEach()};
}

// Takes the meter by value, because finding the median sorts its laps.
Figures MedianOf(Meter meter) {
    return {meter.MedianMicroseconds(), meter.ProcessorMicrosecondsEach()};
}

Figures StreamRate(const Setup& setup, std::size_t size, std::size_t depth) {
    const std::string request = MakeRequest(size);
    // The link borrows `request`, which is declared first and so outlives it.
    MessageLink link(setup.settings, request);
    Meter meter(setup.period, setup.server.Pid());
    // The meter refuses once its period is over. Stream then waits for the exchanges still under
    // way, which the meter no longer counts.
    link.Stream(depth, [&] { return meter.Count(); });
    return RateOf(meter);
}

Figures RoundTrip(const Setup& setup) {
    MessageLink link(setup.settings, SmallRequest());
    return MedianOf(Repeat(
        setup.period, [&] { link.Exchange(); }, setup.server.Pid()));
}

Figures ChainedRoundTrip(const Setup& setup) {
    MessageLink link(setup.settings, SmallRequest());
    Meter meter(setup.period, setup.server.Pid());
    // With one exchange under way, the time between two calls of the lambda is one round trip. The
    // next request is sent from the loop thread, so unlike in RoundTrip no other thread has to be
    // woken in between.
    link.Stream(1, [&] { return meter.Lap(); });
    return MedianOf(std::move(meter));
}

Figures CrowdedRoundTrip(const Setup& setup) {
    std::deque<MessageLink> crowd;
    // The idle links stay open until the measuring on a further connection has ended.
    AddIdleLinks(setup, setup.crowd, crowd);
    return RoundTrip(setup);
}

Figures Pipeline(const Setup& setup) {
    return StreamRate(setup, kSmallSize, kPipelineDepth);
}

/// Heap allocations of client and server together, for each pipelined request. Unlike the rates, this does not depend
/// on how busy the machine is.
Figures Allocations(const Setup& setup) {
    constexpr std::size_t kWarmUpRequests = 10'000;
    constexpr std::size_t kCountedRequests = 100'000;
    MessageLink link(setup.settings, SmallRequest());
    const auto stream = [&](std::size_t requests) {
        // Stream sends the first 64 requests without asking, so they count as started. Of 100,000
        // requests, the lambda then allows 99,936 more and refuses 64 times, once for each
        // exchange that is left.
        std::size_t started = kPipelineDepth;
        link.Stream(kPipelineDepth, [&] {
            if (started == requests) {
                return false;
            }
            ++started;
            return true;
        });
    };
    // What the connection allocates only at first is allocated here, before the count. Stream
    // returns with nothing under way, so no request of the warm-up runs into the counted ones.
    stream(kWarmUpRequests);
    StartCountingAllocations();
    stream(kCountedRequests);
    const AllocationCount count = StopCountingAllocations();
    return {static_cast<double>(count.client + count.server) / kCountedRequests};
}

Figures Bulk(const Setup& setup) {
    // Only the request bytes count, not the short replies: 1,000 requests a second make 1,048.6
    // MB/s.
    return {StreamRate(setup, kBulkSize, kBulkDepth).value * kBulkSize / kBytesPerMegabyte};
}

Period ConnectPeriod(const Setup& setup) {
    Period period = setup.period;
    // A tenth of the limit also ends the warm-up, so one workload makes at most 1,000 connections
    // to warm up and 10,000 that are measured.
    period.maxOperations = kMaxConnects;
    return period;
}

Figures Connects(const Setup& setup) {
    // The link is a temporary, so each operation covers connecting, one exchange and closing.
    return RateOf(Repeat(
        ConnectPeriod(setup), [&] { MessageLink(setup.settings, SmallRequest()).Exchange(); }, setup.server.Pid()));
}

Figures IdleMemory(const Setup& setup) {
    std::deque<MessageLink> links;
    // The links gather in `links` over both calls and stay open, so the difference of the two
    // readings comes from the second batch alone.
    const auto residentWith = [&](std::size_t more) {
        AddIdleLinks(setup, more, links);
        std::this_thread::sleep_for(setup.period.warmUp);
        return setup.server.ResidentKib();
    };
    // A tenth, rounded up: a crowd of 25 gives 3 connections.
    const std::size_t count = (setup.crowd + 9) / 10;
    const double before = residentWith(kFirstConnections);
    return {(residentWith(count) - before) / static_cast<double>(count)};
}

Figures CallRoundTrip(const Setup& setup) {
    const CallLink link(setup.settings, Common::Utf8ToUtf16(SmallRequest()));
    return MedianOf(Repeat(
        setup.period, [&] { link.Call(); }, setup.server.Pid()));
}

// The stream method is a template argument, so that each instance is a plain function that fits
// Workload::measure. Meter::Count is for one thread at a time, which holds here because both
// methods call `again` under a lock.
template <auto kStream>
Figures CallPipeline(const Setup& setup) {
    const CallLink link(setup.settings, Common::Utf8ToUtf16(SmallRequest()));
    Meter meter(setup.period, setup.server.Pid());
    (link.*kStream)(kPipelineDepth, [&] { return meter.Count(); });
    return RateOf(meter);
}

Figures CallConnects(const Setup& setup) {
    // Converted once, outside the operation that is timed.
    const std::u16string text = Common::Utf8ToUtf16(SmallRequest());
    return RateOf(Repeat(
        ConnectPeriod(setup), [&] { CallLink(setup.settings, text).Call(); }, setup.server.Pid()));
}

// One row of the table. The name and the workload together are what the command line asks for, as
// in corvalux-tls:bulk, and no two rows share both.
struct Workload {
    std::string_view name;
    std::string_view workload;
    Figures (*measure)(const Setup& setup);
    std::string_view unit;
    /// The workload under which the processor time is reported, if it is.
    std::string_view processorWorkload = {};
    std::string_view processorUnit = {};
};

// This name also picks the connection: Run gives the TLS settings to its rows and the plain ones
// to all others, those of kCall included.
constexpr std::string_view kTls = "corvalux-tls";
constexpr std::string_view kCall = "corvalux-call";
constexpr std::string_view kPerRequest = "cpu-us/req";
constexpr std::string_view kPerConnect = "cpu-us/conn";

constexpr Workload kWorkloads[] = {
    // First, while the server has no freed memory to reuse.
    {"corvalux", "idle-memory", IdleMemory, "KiB/conn"},
    {"corvalux", "rtt-median", RoundTrip, "us", "rtt-cpu", kPerRequest},
    {"corvalux", "rtt-chained", ChainedRoundTrip, "us"},
    {"corvalux", "pipeline", Pipeline, "req/s", "pipeline-cpu", kPerRequest},
    {"corvalux", "allocations", Allocations, "allocs/req"},
    {"corvalux", "bulk", Bulk, "MB/s"},
    {kTls, "rtt-median", RoundTrip, "us"},
    {kTls, "pipeline", Pipeline, "req/s", "pipeline-cpu", kPerRequest},
    {kTls, "bulk", Bulk, "MB/s"},
    {kCall, "rtt-median", CallRoundTrip, "us"},
    {kCall, "pipeline", CallPipeline<&CallLink::StreamFromHandlers>, "req/s", "pipeline-cpu", kPerRequest},
    {kCall, "pipeline-threads", CallPipeline<&CallLink::StreamFromThreads>, "req/s"},
    // Last, since they leave thousands of ports in TIME_WAIT.
    {kTls, "connect", Connects, "conn/s", "connect-cpu", kPerConnect},
    {kCall, "connect", CallConnects, "conn/s", "connect-cpu", kPerConnect},
    {"corvalux", "connect", Connects, "conn/s", "connect-cpu", kPerConnect},
    {"corvalux", "rtt-crowded", CrowdedRoundTrip, "us"},
};

// The rows come back in the order of the table, whatever the order of the words, so that the
// workloads which must run first or last still do.
std::vector<Workload> Choose(const std::vector<std::string>& words) {
    std::vector<Workload> chosen;
    for (const Workload& row : kWorkloads) {
        const std::string word = std::string(row.name) + ':' + std::string(row.workload);
        if (words.empty() || std::find(words.begin(), words.end(), word) != words.end()) {
            chosen.push_back(row);
        }
    }
    // Each word can match one row at most, so fewer rows than words means that a word matched none
    // or was given twice.
    if (chosen.size() < words.size()) {
        throw Example::UsageError("There is no such workload.");
    }
    return chosen;
}

void Run(const Example::CommandLine& line) {
    // Checked before the server is started, so a wrong word costs nothing.
    const std::vector<Workload> chosen = Choose(line.words);
    const Period period = Period::Of(Example::ParseNumber(line.Get("--period"), kMaxPeriodMs));
    const std::size_t crowd = Example::ParseNumber(line.Get("--crowd"), std::numeric_limits<std::uint16_t>::max());

    PrepareAllocationCount();
    const ServerProcess server(line.Get("--folder"));
    // Comes after the fork, which must find no other thread, and is destroyed before the server is
    // killed.
    const Example::Client client(line.Get("--folder") + "/pins");
    for (const Workload& row : chosen) {
        const Setup setup{server, row.name == kTls ? server.Tls() : server.Plain(), period, crowd};
        const Figures figures = row.measure(setup);
        Report(row.name, row.workload, figures.value, row.unit);
        if (!row.processorWorkload.empty()) {
            Report(row.name, row.processorWorkload, figures.processorMicrosecondsEach, row.processorUnit);
        }
    }
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
    return Example::RunProgram(argc, argv, Bench::kUsage, {"--folder", "--period", "--crowd"}, Bench::Run);
}
