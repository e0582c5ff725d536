// Note channel round trips, processor time per call (ns): NAPlayNote and NASetController on a channel
// bound to the software synthesizer (into its event dispatcher) and on one bound to the General MIDI
// device on virtual port 1 (bytes to the port), beside the engine's own immediate note-on on a library
// synthesizer unit and the virtual port's send call made directly. Notes alternate on and off, so no
// voice piles up.                                    target: under 2 us per NAPlayNote to the synthesizer
#include <benchmark/benchmark.h>

#include <functional>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/midi/virtual_midi.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/shared_graph.h"

namespace {

constexpr int kCalls = 200000;

double NsPerCall(const std::function<void(int)>& call) {
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < kCalls; ++i) call(i);
    return (ProcessCpuSeconds() - start) / kCalls * 1e9;
}

NoteChannel Channel(ComponentInstance na, OSType type) {
    NoteRequest r{};
    StoreBE16(r.bytes + kNRIPolyphony, 2);
    StoreBE32(r.bytes + kNRTone + kTDSynthesizerType, type);
    SetToneInstrumentNumber(r.bytes + kNRTone, 1);
    NoteChannel h = 0;
    return NANewNoteChannel(na, &r, &h) == kErrNone ? h : 0;
}

void BM_NoteChannelCalls(benchmark::State& state) {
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
    const NoteChannel soft = Channel(na, FourCC("ss  ")), gm = Channel(na, FourCC("gm  "));
    if (!soft || !gm) return state.SkipWithError("no channel");
    SonorelUnit unit = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    if (SharedGraphMgr_NewDLSMusicDevice(nullptr, false, &unit) != kErrNone ||
        VYMusicEventDispatcher_New(unit, &dispatcher) != kErrNone)
        return state.SkipWithError("no unit");
    const ComponentDescription vd{kMIDIComponentType, kVYVirtualMIDISubType, 0, 0, 0};
    ComponentInstance port = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &vd), &port) != kErrNone || VYMIDIUseSendPort(port, 1, 1) != kErrNone)
        return state.SkipWithError("no port");
    auto velocity = [](int i) { return i % 2 ? 0 : 100; };
    for (auto _ : state) {
        state.counters["play_note_synth_ns"] = NsPerCall([&](int i) { NAPlayNote(na, soft, 60, velocity(i)); });
        state.counters["controller_synth_ns"] = NsPerCall([&](int i) { NASetController(na, soft, 1, i & 0x7F); });
        state.counters["engine_note_ns"] = NsPerCall([&](int i) {
            VYMusicEventDispatcher_DoImmediateNote(dispatcher, 0, 0, 60, static_cast<UInt8>(velocity(i)), 0);
        });
        VYVirtualMIDIClearCapture(1);
        state.counters["play_note_gm_ns"] = NsPerCall([&](int i) { NAPlayNote(na, gm, 60, velocity(i)); });
        VYVirtualMIDIClearCapture(1);
        state.counters["controller_gm_ns"] = NsPerCall([&](int i) { NASetController(na, gm, 1, i & 0x7F); });
        VYVirtualMIDIClearCapture(1);
        MusicMIDIPacket p{};
        p.length = 3;
        p.data[0] = 0x90;
        p.data[1] = 60;
        state.counters["port_send_ns"] = NsPerCall([&](int i) {
            p.data[2] = static_cast<uint8_t>(velocity(i));
            VYMIDISendMIDI(port, 1, &p);
        });
        VYVirtualMIDIClearCapture(1);
    }
    CloseComponent(port);
    VYMusicEventDispatcher_Delete(dispatcher);
    SharedGraphMgr_ReleaseDLSMusicDevice(unit);
    CloseComponent(na);
}
BENCHMARK(BM_NoteChannelCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
