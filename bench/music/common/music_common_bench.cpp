// The music event utilities: the event priority queue (10^6 adds and extracts at random times with many
// ties) beside std::priority_queue of the same 28-byte entries ordered by (time, sequence) (counter
// vs_std: std's time over ours, at least 0.8 asked); the event walker forward and backward over a tune
// of 10^6 events of every kind beside a loop that reads the same words and sizes them by their top bits
// (ns per event, no ratio); and the difference of two full note channel states (µs).
//
//     build/release/bench/music_common_bench
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/memory/memory.h"
#include "music/common/event_utils.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"

namespace {

using namespace music;

constexpr int kOps = 1000000;

std::vector<int32_t> Times() {
    std::mt19937 random(11);
    std::vector<int32_t> t(kOps);
    for (int32_t& x : t) x = static_cast<int32_t>(random() % 1000);  // many ties
    return t;
}

double OursSeconds(const std::vector<int32_t>& times) {
    return CpuSecondsPerCall(1, [&] {
        EventQueue q = NewEPQ(kOps);
        if (q == nullptr) return false;
        QueuedEvent e{};
        for (int32_t t : times) {
            e.time = t;
            AddEventEPQ(q, &e);
        }
        int64_t sum = 0;
        for (int i = 0; i < kOps; ++i) {
            ExtractEventEPQ(q, &e);
            sum += e.time;
        }
        benchmark::DoNotOptimize(sum);
        DisposeEPQAt(&q);
        return true;
    });
}

double StdSeconds(const std::vector<int32_t>& times) {
    struct Later {
        bool operator()(const QueuedEvent& a, const QueuedEvent& b) const {
            return a.time > b.time || (a.time == b.time && a.sequence > b.sequence);
        }
    };
    return CpuSecondsPerCall(1, [&] {
        std::vector<QueuedEvent> storage;
        storage.reserve(kOps);
        std::priority_queue<QueuedEvent, std::vector<QueuedEvent>, Later> q(Later{}, std::move(storage));
        uint32_t sequence = 1;
        for (int32_t t : times) q.push(QueuedEvent{t, 0, 0, 0, 0, 0, sequence++});
        int64_t sum = 0;
        for (int i = 0; i < kOps; ++i) {
            sum += q.top().time;
            q.pop();
        }
        benchmark::DoNotOptimize(sum);
        return true;
    });
}

void BM_EventQueue(benchmark::State& state) {
    const std::vector<int32_t> times = Times();
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), [&] { return OursSeconds(times); }, [&] { return StdSeconds(times); });
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "std", kOps);
}
BENCHMARK(BM_EventQueue)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<uint8_t> Tune() {
    std::mt19937 random(5);
    std::vector<uint32_t> words;
    for (int i = 0; i < kOps; ++i) {
        const int32_t part = static_cast<int32_t>(random() % 64);
        switch (i % 6) {
            case 0:
                AppendNote(words, part, static_cast<int32_t>(random() % 128), 100, static_cast<int32_t>(random() % 4000));
                break;
            case 1:
                AppendController(words, part, static_cast<int32_t>(random() % 300), 7);
                break;
            case 2:
                AppendKnob(words, part, 9, static_cast<uint32_t>(random()));
                break;
            case 3:
                AppendRest(words, 60);
                break;
            case 4:
                AppendMarker(words, 1, 2);
                break;
            default:
                AppendGeneral(words, part, kGeneralNoOp, {1, 2});
        }
    }
    std::vector<uint8_t> b(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) PutTuneWord(b.data() + 4 * i, words[i]);
    return b;
}

void BM_EventWalk(benchmark::State& state) {
    static const std::vector<uint8_t> tune = Tune();
    const bool backward = state.range(0) == 1, plain = state.range(0) == 2;
    int64_t events = 0;
    for (auto _ : state) {
        events = 0;
        if (plain) {
            // The same words sized by their top bits alone.
            for (const uint8_t* at = tune.data(); at < tune.data() + tune.size(); ++events) {
                const uint32_t w = TuneWord(at);
                const uint32_t size = SizeClass(w) ? static_cast<uint32_t>(SizeClass(w)) : (w & 0xFFFF);
                at += 4 * size;
            }
        } else {
            MusicEventWalker w;
            const uint8_t* s = tune.data();
            const uint8_t* e = s + tune.size();
            MEWStartWalking(&w, backward ? e : s, backward ? s : e);
            for (;;) {
                MEWWalk(&w);
                if (w.type == -1) break;
                ++events;
            }
        }
        benchmark::DoNotOptimize(events);
    }
    // Seconds per event inverted from a rate of events x 1e-9: nanoseconds per event.
    state.counters["ns_per_event"] = benchmark::Counter(
        static_cast<double>(events) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventWalk)->Arg(0)->Arg(1)->Arg(2)->ArgName("forward0_backward1_plain2")->Unit(benchmark::kMillisecond);

void BM_StateDifference(benchmark::State& state) {
    NoteChannelState a = NewNoteChannelState(), b = NewNoteChannelState();
    for (int n = 0; n < 128; ++n) {
        SetNCS(a, kStateNote, n, 100, 1000);
        SetNCS(b, kStateNote, n, 90, 5000);
        SetNCS(a, kStateController, n, n, 0);
        SetNCS(b, kStateController, n, n + 1, 0);
    }
    for (auto _ : state) {
        Handle d = GetDifferenceNCS(40, 10, a, b);
        benchmark::DoNotOptimize(d);
        DisposeHandle(d);
    }
    DisposeNoteChannelStateAt(&a);
    DisposeNoteChannelStateAt(&b);
}
BENCHMARK(BM_StateDifference)->Unit(benchmark::kMicrosecond);

}  // namespace
