// The software synthesizer, in turns (TimePairs, rounds from VISTREL_BENCH_ROUNDS):
//   offline rendering of 128 sustained voices (FluidR3_GM's church organ, 44.1 kHz) through
//   MusicSetOfflineTimeTo, 256-frame blocks to 16-bit interleaved, as side A, beside the same notes
//   rendered on the host's DLS synthesizer unit directly in 256-frame blocks with a plain float-to-16-bit
//   loop as side B                                                        target: at least 0.9x
//   a 16 MB 16-bit stereo atomic instrument through AddAtomicInstrumentToDlsCollection (into an offline
//   unit's collection) beside memcpy of its bytes (counter MB/s of each)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/shared_graph.h"
#include "host/music/synth_unit.h"
#include "music/synth/atomic_instrument.h"
#include "music/synth/soft_synth.h"

namespace {

// Times offline rendering through the synthesizer component against a bare synthesizer unit, and
// the conversion of a large atomic instrument against a plain memory copy. In the first benchmark
// both sides get their 128 notes before any timing, then each batch carries on where that side's
// own clock stopped, with no note-off in between. Both outputs go through the same summing
// function, whose volatile total keeps the reads from being optimised away. The second benchmark
// builds its instrument once and converts it anew in each round.
constexpr double kRate = 44100;
constexpr UInt32 kBlock = 256;
constexpr int kBlocks = 200;  // a batch
constexpr int kVoices = 128;
constexpr int kOrgan = 20;    // GM church organ: it sustains

volatile int32_t gSink = 0;

// Serves as the component's output callback and is called directly by the other side, so both pay
// the same reading cost. One byte in 64 is read: 16 reads for a 1,024-byte block.
VYStatus Sum(Ptr data, SInt32 bytes, RefConType) {
    int32_t s = 0;
    for (SInt32 i = 0; i < bytes; i += 64) s += data[i];
    gSink = gSink + s;
    return kErrNone;
}

void BM_OfflineRender(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    const ComponentDescription d{FourCC("musi"), kSoftSynthComponentSubType, kVistrelManufacturer, 0, 0};
    ComponentInstance ci = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &d), &ci) != kErrNone) return state.SkipWithError("no synth");
    UInt32 channels = 2;
    UnsignedFixed rate = 44100u << 16;
    UInt16 bits = 16;
    MusicStartOffline(ci, &channels, &rate, &bits, Sum, 0);
    MusicSetOfflineTimeTo(ci, 0);
    // The unit alone, with the same notes.
    SonorelUnit unit = nullptr;
    SharedGraphMgr_NewDLSMusicDevice(nullptr, true, &unit);
    const Float64 r = kRate;
    SonorelUnitSetProperty(unit, kMusicDevicePropertySampleRate, kSonorelUnitScopeGlobal, 0, &r, sizeof r);
    SonorelUnitInitialize(unit);
    VYMusicEventDispatcherRef dispatcher = nullptr;
    VYMusicEventDispatcher_New(unit, &dispatcher);
    SonorelUnitSetParameter(unit, kMusicDeviceParamVolume, kSonorelUnitScopeGlobal, 0, -10.0f, 0);
    const UInt32 f = VYMusicNote16Supported() ? 2 : 1;
    for (int v = 0; v < kVoices; ++v) {
        // Spreads the voices so that no part gets the same key twice: v = 0 is part 0, key 36; v =
        // 17 is part 1, key 43 (36 + 6 + 1); v = 127 is part 15, key 81 (36 + 42 + 3). Within a
        // part the eight keys lie 6 apart.
        const int part = v % 16, key = 36 + v / 16 * 6 + part % 6;
        MusicSetPartInstrumentNumber(ci, part, kOrgan);
        MusicPlayNote(ci, part, key, 100);
        // The component numbers instruments from 1 and the unit from 0, so kOrgan - 1 here picks
        // the same organ as kOrgan above.
        MusicDevicePrepareInstrument(unit, kOrgan - 1);
        if (f == 2) VYMusicEventDispatcher_DoImmediateNote16(dispatcher, kOrgan - 1, static_cast<UInt32>(part),
                                                            static_cast<UInt16>(key), 100, 0);
        else VYMusicEventDispatcher_DoImmediateNote(dispatcher, kOrgan - 1, static_cast<UInt32>(part),
                                                    static_cast<UInt8>(key), 100, 0);
    }
    SInt32 offline = 0;
    double unitTime = 0;
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<int16_t> pcm(2 * kBlock);
    std::vector<unsigned char> listBytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    auto ours = [&] {
        const double t0 = ProcessCpuSeconds();
        // The time passed on is absolute, in frames since the start, so it has to grow by a batch
        // on each call: 51,200, then 102,400. A batch is about 1.16 s of sound.
        offline += kBlock * kBlocks;
        MusicSetOfflineTimeTo(ci, offline);
        return (ProcessCpuSeconds() - t0) / kBlocks;
    };
    auto theirs = [&] {
        const double t0 = ProcessCpuSeconds();
        for (int b = 0; b < kBlocks; ++b) {
            // The list is filled in afresh for each block, and the samples are read back through
            // it rather than from left and right, so the loop still holds if a render changes the
            // pointers or sizes.
            list->mNumberBuffers = 2;
            list->mBuffers[0] = {1, kBlock * 4, left.data()};
            list->mBuffers[1] = {1, kBlock * 4, right.data()};
            AudioTimeStamp ts{};
            ts.mFlags = kSonorelTimeStampSampleTimeValid;
            ts.mSampleTime = unitTime;
            SonorelUnitRenderActionFlags flags = 0;
            SonorelUnitRender(unit, &flags, &ts, 0, kBlock, list);
            const auto* l = static_cast<const float*>(list->mBuffers[0].mData);
            const auto* rr = static_cast<const float*>(list->mBuffers[1].mData);
            for (UInt32 i = 0; i < kBlock; ++i) {
                // The clamp comes before the cast because a float outside the 16-bit range has no
                // defined conversion: 1.0 scales to 32768 and is held at 32767, while -1.0 gives
                // exactly -32768.
                pcm[2 * i] = static_cast<int16_t>(std::clamp(l[i] * 32768.0f, -32768.0f, 32767.0f));
                pcm[2 * i + 1] = static_cast<int16_t>(std::clamp(rr[i] * 32768.0f, -32768.0f, 32767.0f));
            }
            Sum(reinterpret_cast<Ptr>(pcm.data()), static_cast<SInt32>(pcm.size() * 2), 0);
            unitTime += kBlock;
        }
        return (ProcessCpuSeconds() - t0) / kBlocks;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    state.counters["vs_unit"] = t.ratioMedian;
    state.counters["vs_unit_low"] = t.ratioLow;
    state.counters["vs_unit_high"] = t.ratioHigh;
    // A block lasts 256 / 44100 s, about 5.8 ms, so a median of 0.1 ms a block reads as 58 times
    // real time.
    state.counters["ours_x_realtime"] = t.aMedian > 0 ? kBlock / kRate / t.aMedian : 0;
    state.counters["unit_x_realtime"] = t.bMedian > 0 ? kBlock / kRate / t.bMedian : 0;
    VYMusicEventDispatcher_Delete(dispatcher);
    SharedGraphMgr_ReleaseDLSMusicDevice(unit);
    CloseComponent(ci);
}
BENCHMARK(BM_OfflineRender)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AtomicInstrument16MB(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    constexpr size_t kBytes = 16u << 20;
    std::vector<uint8_t> samples(kBytes);
    // Multiplying the offset scatters the values, so the samples are neither silent nor constant:
    // offset 2 stores 0x3C6E, high byte first.
    for (size_t i = 0; i + 1 < kBytes; i += 2) StoreBE16(samples.data() + i, static_cast<uint16_t>(i * 2654435761u >> 16));
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYAtom a = 0;
    uint8_t tone[kToneDescriptionSize] = {};
    VYInsertChild(c, 0, music::kAIToneAtom, 1, 0, sizeof tone, tone, &a);
    VYAtom range = 0;
    VYInsertChild(c, 0, music::kAIKeyRangeAtom, 1, 0, 0, nullptr, &range);
    uint8_t sd[music::kAISampleDescriptionSize] = {};
    StoreBE32(sd + music::kSDDataFormat, music::kAIFormatTwos);
    StoreBE16(sd + music::kSDChannels, 2);
    StoreBE16(sd + music::kSDSampleSize, 16);
    StoreBE32(sd + music::kSDSampleRate, 44100u << 16);
    StoreBE16(sd + music::kSDSampleDataID, 1);
    StoreBE32(sd + music::kSDSampleCount, static_cast<uint32_t>(kBytes / 2));  // every byte converted
    StoreBE32(sd + music::kSDPitchNormal, 60);
    StoreBE32(sd + music::kSDPitchHigh, 127);
    // The description hangs under the key range, so that atom has to exist first; its data ID of 1
    // matches the ID of the sample data atom inserted next.
    VYInsertChild(c, range, music::kAISampleDescriptionAtom, 1, 0, sizeof sd, sd, &a);
    VYInsertChild(c, 0, music::kAISampleDataAtom, 1, 0, static_cast<int32_t>(kBytes), samples.data(), &a);
    HLock(c);
    SonorelUnit unit = nullptr;
    SharedGraphMgr_NewDLSMusicDevice(nullptr, true, &unit);
    DLSCollectionRef collection = 0;
    UInt32 size = sizeof collection;
    SonorelUnitGetProperty(unit, kMusicDevicePropertyUserCollection, kSonorelUnitScopeGlobal, 0, &collection, &size);
    std::vector<uint8_t> copy(kBytes);
    auto ours = [&] {
        const double t0 = ProcessCpuSeconds();
        // Each call works on the same collection and nothing is removed between rounds, so added
        // instruments pile up with the round count.
        DLSInstrumentRef ins = 0;
        music::AddAtomicInstrumentToDlsCollection(c, collection, &ins);
        return ProcessCpuSeconds() - t0;
    };
    auto theirs = [&] {
        const double t0 = ProcessCpuSeconds();
        // Eight copies are timed together and averaged, which evens out a short measurement; the
        // read into the volatile after each keeps the compiler from dropping the copy.
        for (int i = 0; i < 8; ++i) {
            std::memcpy(copy.data(), samples.data(), kBytes);
            gSink = gSink + copy[static_cast<size_t>(i) * 4096];
        }
        return (ProcessCpuSeconds() - t0) / 8;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    const double mb = static_cast<double>(kBytes) / 1e6;
    state.counters["ours_MB_s"] = t.aMedian > 0 ? mb / t.aMedian : 0;
    state.counters["memcpy_MB_s"] = t.bMedian > 0 ? mb / t.bMedian : 0;
    state.counters["vs_memcpy"] = t.ratioMedian;
    SharedGraphMgr_ReleaseDLSMusicDevice(unit);
    VYDisposeAtomContainer(c);
}
BENCHMARK(BM_AtomicInstrument16MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
