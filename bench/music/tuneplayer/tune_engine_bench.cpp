// The tune playback engine's throughput: a 100,000-event tune (16 parts, dense notes, controllers, knobs,
// small loops, a rest every eight events) interpreted and its timed events dispatched by running the
// player's time callback by hand, into a note allocator that only counts the calls; beside the event
// walker alone over the same words. Events per second of processor time.
//                                                         target: at least 10^6 events a second
// And the whole chain: a dense 60-second tune (make_dense_tune.py: eight parts, 64 notes a second) through
// `vistrel music tune` (tune player, note allocator, software synthesizer with FluidR3_GM on the
// hand-stepped device, as fast as it goes) beside `fluidsynth -ni -F` of the same music as a mido-made MIDI
// file with the same bank; the processor time of each process, a 1-second render's taken off (so loading
// the bank cancels), in turns.                            target: at least 0.8x
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "music/common/event_walker.h"
#include "music/common/music_events.h"
#include "music/tuneplayer/tune_player.h"

namespace {

// DenseTune stops at exactly this count, since each branch of its switch adds one event.
// BM_TuneEngine also derives its callback limit from it.
constexpr int kEvents = 100000;

// Shared by the counting handlers and BM_TuneEngine. Relaxed ordering is enough because only the
// total is used and no other data is published through it. It counts notes, controllers, knobs and
// instrument changes; volume, reset, open and close calls leave it alone.
std::atomic<long> gCalls{0};

// Stands in as the storage type the handlers take. It carries no state of the benchmark, since the
// count lives in gCalls.
struct Counter {
    int unused = 0;
};
VYStatus Play(Counter*, NoteChannel, SInt32, SInt32) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return kErrNone;
}
VYStatus Set(Counter*, NoteChannel, SInt32, SInt32) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return kErrNone;
}
VYStatus Instrument(Counter*, NoteChannel, SInt32) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    return kErrNone;
}
VYStatus Volume(Counter*, NoteChannel, Fixed) { return kErrNone; }
VYStatus Reset(Counter*, NoteChannel) { return kErrNone; }
VYStatus Open(Counter*, ComponentInstance) { return kErrNone; }
VYStatus Close(Counter*, ComponentInstance) { return kErrNone; }
constexpr SelectorEntry kRows[] = {
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(NASetNoteChannelVolume, Volume),
    ROW(NAResetNoteChannel, Reset),
    ROW(NAPlayNote, Play),
    ROW(NASetController, Set),
    ROW(NASetKnob, Set),
    ROW(NASetInstrumentNumberInterruptSafe, Instrument),
};
constexpr SelectorRange kRanges[] = {{0x40}};
constexpr SelectorTable kTable{kRows, 3, kRanges};
VYStatus Entry(ComponentParameters* p, void* storage) { return DispatchFromTable<kTable>(p, storage); }

// Builds the words first, then serialises them. The pattern repeats every eight steps: loop start,
// two notes, a controller, a note, a knob, loop end, rest. So 100,000 events make 12,500 groups
// holding 37,500 notes, and *events comes back as 100,001 with the end marker.
std::vector<uint8_t> DenseTune(int* events) {
    std::vector<uint32_t> w;
    int n = 0;
    for (int i = 0; n < kEvents; ++i) {
        const int part = 1 + i % 16;
        switch (i % 8) {
            case 0:
                music::AppendGeneral(w, part, music::kGeneralLoopStart, {1});
                ++n;
                break;
            case 3:
                // The mask keeps the value within 0 to 32767 however large i grows, and the
                // controller number stays within 1 to 100. For i = 3 that is controller 4 with
                // value 3.
                music::AppendController(w, part, 1 + i % 100, i & 0x7FFF);
                ++n;
                break;
            case 5:
                music::AppendKnob(w, part, 1 + i % 20, static_cast<uint32_t>(i));
                ++n;
                break;
            case 6:
                music::AppendGeneral(w, part, music::kGeneralLoopEnd, {});
                ++n;
                break;
            case 7:
                music::AppendRest(w, 1);
                ++n;
                break;
            default:
                // Steps 1, 2 and 4 of each group land here. The remainders keep the third argument
                // within 40 to 89 and the last within 1 to 3, so neighbouring notes differ.
                music::AppendNote(w, part, 40 + i % 50, 100, 1 + i % 3);
                ++n;
                break;
        }
    }
    // Ends the tune for both readers of these bytes, the engine and the bare walker.
    w.push_back(music::kEndMarker);
    *events = n + 1;
    // Each tune word takes four bytes, so word i starts at byte 4 * i. PutTuneWord does the
    // storing, which leaves the byte layout to the music code.
    std::vector<uint8_t> b(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        music::PutTuneWord(b.data() + 4 * i, w[i]);
    return b;
}

void BM_TuneEngine(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    // Static, so the component is registered once in the process even if the benchmark function is
    // entered again.
    static Component counting = RegisterComponentWithEntry(
        {{FourCC("nota"), FourCC("cnt "), FourCC("test"), 0, 0}, Entry, "Counting note allocator", nullptr, 1});
    int events = 0;
    const std::vector<uint8_t> tune = DenseTune(&events);
    ComponentInstance tp = nullptr;
    if (OpenADefaultComponent(FourCC("tune"), 0, &tp) != kErrNone) return state.SkipWithError("no tune player");
    std::vector<NoteChannel> channels(16);
    for (int i = 0; i < 16; ++i)
        channels[i] = i + 1;
    // The parts get channels 1 to 16 while the player still has the allocator it opened itself.
    // The counting one is put in afterwards, so this setup does not reach it.
    if (TuneSetNoteChannels(tp, 16, channels.data(), nullptr, 0) != kErrNone) return state.SkipWithError("no parts");
    music::TunePlayer* player = music::TunePlayerOf(tp);
    // The engine's calls go to the counting allocator.
    CloseComponent(player->noteAllocator);
    player->noteAllocator = OpenComponent(counting);
    const int rounds = BenchRounds(3);
    std::vector<double> engine, walker;
    long calls = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            // Cleared for each round, so the reported call count is that of the last round and not
            // a sum over them.
            gCalls = 0;
            double start = ProcessCpuSeconds();
            // At rate 0 the tune time base stands still: only these calls run the engine.
            TuneQueueWithSize(tp, tune.data(), static_cast<UInt32>(tune.size()), 0, 0, -1, 0, nullptr, 0);
            int16_t queued = 1;
            // Normally the loop leaves through the break. The limit of 1,000,000 callbacks keeps a
            // tune that never drains from hanging the benchmark.
            for (int guard = 0; guard < 10 * kEvents; ++guard) {
                music::MyVYCallBackProc(nullptr, reinterpret_cast<RefConType>(player));
                // Both the queue count and the size of the timed event queue are read under one
                // hold of the player's lock, so they describe the same moment. The lock is
                // released before the next callback.
                VYMLGrabMutex(player->lock);
                queued = player->queueCount;
                const int32_t left = music::GetSizeEPQ(player->events);
                VYMLReturnMutex(player->lock);
                // Both have to be empty: a tune that has left the queue may still have timed
                // events waiting to be dispatched, and those belong to the measured work.
                if (queued == 0 && left == 0) break;
            }
            // The time covers queueing the tune as well as every callback. 100,001 events in 0.05
            // s would give about 2,000,000 a second.
            engine.push_back(events / (ProcessCpuSeconds() - start));
            calls = gCalls.load();
            start = ProcessCpuSeconds();
            long walked = 0;
            // Twenty passes lengthen the timed stretch. The count runs on through all of them, so
            // the division below still gives a rate per event.
            for (int k = 0; k < 20; ++k) {
                music::MusicEventWalker w;
                music::MEWStartWalking(&w, tune.data(), tune.data() + tune.size());
                // The first MEWWalk comes before the test because starting only places the walker.
                // A negative type or the done flag ends the pass, and the step that raises either
                // is not counted.
                for (music::MEWWalk(&w); w.type >= 0 && !w.done; music::MEWWalk(&w))
                    ++walked;
                benchmark::DoNotOptimize(w.position);
            }
            walker.push_back(walked / (ProcessCpuSeconds() - start));
        }
    }
    const Spread e = SpreadOf(engine), k = SpreadOf(walker);
    state.counters["engine_events_per_s"] = e.median;
    state.counters["engine_min"] = e.least;
    state.counters["engine_max"] = e.greatest;
    state.counters["walker_events_per_s"] = k.median;
    state.counters["note_allocator_calls"] = static_cast<double>(calls);
    state.counters["dropped"] = music::TunePlayerDroppedEvents(tp);
    CloseComponent(tp);
}
// One iteration is enough because the function repeats the measurement itself, in its rounds loop.
BENCHMARK(BM_TuneEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TuneChain(benchmark::State& state) {
    const char* bank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const std::string tool = BenchToolPath();
    if (tool.empty() || access(bank, R_OK) != 0) return state.SkipWithError("no tool or no FluidR3_GM");
    const std::string script = std::string(VISTREL_TEST_DATA) + "/../../bench/music/tuneplayer/make_dense_tune.py";
    // Index 0 is the one-second tune and index 1 the sixty-second one, here and in the lambdas
    // below.
    const std::string dirs[2] = {BenchScratchPath("tune", "1s"), BenchScratchPath("tune", "60s")};
    const int seconds[2] = {1, 60};
    for (int i = 0; i < 2; ++i) {
        // The paths are quoted for the shell, and && runs the script only if the directory could
        // be made.
        const std::string make = "mkdir -p '" + dirs[i] + "' && /usr/bin/python3 '" + script + "' '" + dirs[i] + "' " +
                                 std::to_string(seconds[i]);
        if (std::system(make.c_str()) != 0) return state.SkipWithError("make_dense_tune.py failed (python3-mido?)");
    }
    auto ours = [&](int i) {
        return ChildCpuSeconds("'" + tool + "' music tune '" + dirs[i] + "/dense.txt' --scale 1000 --wav '" + dirs[i] +
                               "/ours.wav' > /dev/null");
    };
    // Reverb and chorus are switched off with -R 0 and -C 0, and -F renders to a file instead of
    // playing in real time.
    auto theirs = [&](int i) {
        return ChildCpuSeconds(std::string("fluidsynth -ni -q -F '") + dirs[i] + "/theirs.wav' -r 44100 -R 0 -C 0 '" +
                               bank + "' '" + dirs[i] + "/dense.mid' > /dev/null 2>&1");
    };
    const int rounds = BenchRounds(3);
    std::vector<double> ratios, oursSeconds, theirsSeconds;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            // Taking off the one-second run cancels start-up and bank loading, leaving the cost of
            // 59 seconds of music. With 3.0 s and 1.0 s for ours, 2.6 s and 0.8 s for theirs, o is
            // 2.0, t is 1.8 and the ratio 0.9.
            const double o = ours(1) - ours(0), t = theirs(1) - theirs(0);
            // A difference of zero or less cannot be a real cost and would spoil the ratio, so the
            // benchmark is skipped.
            if (o <= 0 || t <= 0) return state.SkipWithError("a render failed");
            // Above 1 means this chain used less processor time than fluidsynth.
            ratios.push_back(t / o);
            oursSeconds.push_back(o);
            theirsSeconds.push_back(t);
        }
    }
    const Spread s = SpreadOf(ratios);
    state.counters["ratio"] = s.median;
    state.counters["ratio_least"] = s.least;
    state.counters["ratio_greatest"] = s.greatest;
    state.counters["ours_s_per_59s"] = SpreadOf(oursSeconds).median;
    state.counters["fluidsynth_s_per_59s"] = SpreadOf(theirsSeconds).median;
    for (const std::string& d : dirs) std::system(("rm -rf '" + d + "'").c_str());
}
BENCHMARK(BM_TuneChain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
