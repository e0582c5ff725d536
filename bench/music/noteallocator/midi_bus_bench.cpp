// The note allocator's MIDI send path, in turns (TimePairs, rounds from VISTREL_BENCH_ROUNDS), processor
// time: 10^6 three-byte packets sent with NAMusicSend (the MIDI procedure the General MIDI device is
// given) through its bus to virtual port 1, as side A, beside the virtual port's send call made directly
// with the same packets as side B                                       target: at least 0.8x
// from one thread, and from four threads sharing the bus (each a quarter of the packets; side B's four
// threads call the port directly); counters give messages per second of each side.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/midi/virtual_midi.h"

namespace {

constexpr int kPackets = 1000000;

void SendMany(int threads, const std::function<void(const MusicMIDIPacket&)>& send) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            MusicMIDIPacket p{};
            p.length = 3;
            p.data[0] = static_cast<uint8_t>(0x90 | t);
            for (int i = 0; i < kPackets / threads; ++i) {
                p.data[1] = static_cast<uint8_t>(i & 0x7F);
                p.data[2] = 100;
                send(p);
            }
        });
    for (auto& w : workers) w.join();
}

void BM_MIDIBusSend(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const ComponentDescription nd{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &nd), &na) != kErrNone) return state.SkipWithError("no allocator");
    SynthesizerConnections c{};
    StoreBE32(c.bytes + kSCClientID, 1);
    StoreBE32(c.bytes + kSCInputPortID, 1);
    StoreBE32(c.bytes + kSCFlags, 2);
    StoreBE32(c.bytes + kSCMIDIChannel, 1);
    if (NARegisterMusicDevice(na, FourCC("gm  "), nullptr, &c) != kErrNone) return state.SkipWithError("no device");
    ComponentInstance gm = nullptr;
    NAGetRegisteredMusicDevice(na, static_cast<SInt32>(LoadBE32(c.bytes + kSCUniqueID)), nullptr, nullptr, nullptr, &gm);
    MusicMIDISendProcPtr proc = nullptr;
    RefConType bus = 0;
    if (!gm || MusicGetMIDIProc(gm, &proc, &bus) != kErrNone || !proc || !bus) return state.SkipWithError("no bus");
    // The port directly, on an instance of its own.
    const ComponentDescription vd{kMIDIComponentType, kVYVirtualMIDISubType, 0, 0, 0};
    ComponentInstance port = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &vd), &port) != kErrNone || VYMIDIUseSendPort(port, 1, 1) != kErrNone)
        return state.SkipWithError("no port");
    auto timed = [&](const std::function<void(const MusicMIDIPacket&)>& send) {
        VYVirtualMIDIClearCapture(1);
        const double start = ProcessCpuSeconds();
        SendMany(threads, send);
        const double seconds = (ProcessCpuSeconds() - start) / kPackets;
        VYVirtualMIDIClearCapture(1);
        return seconds;
    };
    const auto ours = [&] {
        return timed([&](const MusicMIDIPacket& p) { proc(gm, bus, const_cast<MusicMIDIPacket*>(&p)); });
    };
    const auto direct = [&] { return timed([&](const MusicMIDIPacket& p) { VYMIDISendMIDI(port, 1, &p); }); };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(3), ours, direct);
    state.counters["vs_port"] = t.ratioMedian;
    state.counters["vs_port_low"] = t.ratioLow;
    state.counters["vs_port_high"] = t.ratioHigh;
    state.counters["ours_msgs_per_s"] = t.aMedian > 0 ? 1 / t.aMedian : 0;
    state.counters["port_msgs_per_s"] = t.bMedian > 0 ? 1 / t.bMedian : 0;
    CloseComponent(port);
    CloseComponent(na);
}
BENCHMARK(BM_MIDIBusSend)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
