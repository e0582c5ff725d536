// The DLS music synthesizer under threads: four threads post notes and controllers (queued and
// immediate) to a real-time unit while the device's I/O thread (a thread stepping the hand-stepped
// device) renders it and a client replaces the unit's user collection and asks for its deferred work;
// every event posted is taken by a render or counted as dropped, exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/music/dls_calls.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/shared_graph.h"
#include "host/music/synth_unit.h"
#include "host/settings/settings.h"
#include "tests/support/test_data.h"

namespace {

VYBankRef Collection(uint32_t programs) {
    auto c = std::make_shared<VYBankCollection>();
    const uint32_t frames = 32;
    auto samples = std::make_unique<int16_t[]>(frames + kVYBankGuardFrames);
    for (uint32_t i = 0; i < frames + kVYBankGuardFrames; ++i)
        samples[i] = i < frames ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * i / frames)) : 0;
    VYBankWave w;
    w.rate = 22050;
    w.frames = frames;
    w.samples = samples.get();
    c->sampleStore.push_back(std::move(samples));
    c->waves.push_back(w);
    for (uint32_t p = 0; p < programs; ++p) {
        VYBankInstrument ins;
        ins.bank = 100;
        ins.program = p;
        VYBankRegion r;
        r.sampleInfo.loops.push_back({0, 0, frames});
        r.waveLink.tableIndex = 0;
        ins.regions.push_back(r);
        c->instruments.push_back(std::move(ins));
    }
    return c;
}

UInt32 Property(SonorelUnit unit, SonorelUnitPropertyID id) {
    UInt32 v = 0, size = sizeof v;
    EXPECT_EQ(SonorelUnitGetProperty(unit, id, kSonorelUnitScopeGlobal, 0, &v, &size), kErrNone);
    return v;
}

TEST(SynthUnitThreads, EveryEventTakenOrDroppedOnce) {
    VYAudioResetDevices();
    VYSetDebugKey("music", "note16", "1");
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 512), kErrNone);

    FSRef ref;
    FSSpec spec{};
    ASSERT_EQ(VYFSRefFromPath(TestDataPath("/music/bank.sf2"), &ref), kErrNone);
    ASSERT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    SonorelUnit unit = nullptr;
    ASSERT_EQ(SharedGraphMgr_NewDLSMusicDevice(&spec, false, &unit), kErrNone);
    ASSERT_EQ(VYMusicDeviceSetUserCollection(unit, Collection(1)), kErrNone);
    VYMusicEventDispatcherRef dispatcher = nullptr;
    ASSERT_EQ(VYMusicEventDispatcher_New(unit, &dispatcher), kErrNone);

    constexpr int kPosters = 4, kEach = 3000;
    std::atomic<bool> posting{true};
    std::atomic<int> refused{0};
    std::thread io([&] {
        while (posting.load()) VYAudioDeviceStep(device, 512);
    });
    std::thread client([&] {
        for (uint32_t n = 2; posting.load() && n < 40; ++n) {
            EXPECT_EQ(VYMusicDeviceSetUserCollection(unit, Collection(n)), kErrNone);
            const UInt32 one = 1;
            EXPECT_EQ(SonorelUnitSetProperty(unit, kMusicDevicePropertyDeferredWork, kSonorelUnitScopeGlobal, 0, &one,
                                             sizeof one),
                      kErrNone);
        }
    });
    // A second client builds instruments through the DLS calls while the unit plays, and reads their
    // references back.
    std::thread builder([&] {
        UInt32 collection = 0, size = sizeof collection;
        EXPECT_EQ(SonorelUnitGetProperty(unit, kMusicDevicePropertyUserCollection, kSonorelUnitScopeGlobal, 0,
                                         &collection, &size),
                  kErrNone);
        for (UInt32 p = 0; posting.load() && p < 24; ++p) {
            DLSWaveRecord rec;
            rec.samplesPerSecond = 22050;
            rec.dataSize = 64 * 4;
            rec.data = NewPtrClear(rec.dataSize);
            UInt32 wave = 0;
            EXPECT_EQ(NewDLSWave(collection, &rec, &wave), kErrNone);
            DLSInstrumentRef ins = 0;
            DLSRegionRef region = 0;
            EXPECT_EQ(NewDLSInstrument(collection, &ins), kErrNone);
            EXPECT_EQ(DLSInstrumentSetLocale(ins, p % 2, 100), kErrNone);
            EXPECT_EQ(NewDLSRegion(ins, &region), kErrNone);
            DLSWaveLink link;
            link.tableIndex = wave;
            EXPECT_EQ(DLSRegionSetWaveLinkInfo(region, &link), kErrNone);
            UInt32 ref = 0;
            size = sizeof ref;
            SonorelUnitGetProperty(unit, kMusicDevicePropertyInstrumentRef, kSonorelUnitScopeGlobal, 25600, &ref, &size);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const UInt32 group = static_cast<UInt32>(t * 40 + i % 7);  // two engines
                const UInt8 key = static_cast<UInt8>(40 + (i * 7) % 40);
                const UInt32 index = i % 3 ? 1 : 25600 + static_cast<UInt32>(i % 2);  // bank and user
                VYStatus err;
                switch (i % 4) {
                    case 0: err = VYMusicEventDispatcher_QueueNote(dispatcher, index, group, key, i % 8 ? 90 : 0); break;
                    case 1: err = VYMusicEventDispatcher_DoImmediateNote16(dispatcher, index, group, key << 8 | 64, 80, 0); break;
                    case 2: err = VYMusicEventDispatcher_QueueController(dispatcher, group, 1, static_cast<float>(i % 128)); break;
                    default: err = VYMusicEventDispatcher_DoImmediateNote(dispatcher, index, group, key, 0, 0); break;
                }
                if (err == kErrQueueFull)
                    ++refused;
                else
                    EXPECT_EQ(err, kErrNone);
            }
        });
    for (std::thread& p : posters) p.join();
    client.join();
    builder.join();
    posting = false;
    io.join();
    // What is still queued comes due within a latency: a bounded number of further buffers.
    const UInt32 posted = kPosters * kEach;
    for (int i = 0; i < 64 && Property(unit, kVYMusicDevicePropertyTakenEvents) +
                                      Property(unit, kMusicDevicePropertyDroppedEvents) < posted; ++i)
        ASSERT_EQ(VYAudioDeviceStep(device, 512), kErrNone);
    EXPECT_EQ(Property(unit, kMusicDevicePropertyDroppedEvents), static_cast<UInt32>(refused.load()));
    EXPECT_EQ(Property(unit, kVYMusicDevicePropertyTakenEvents) + Property(unit, kMusicDevicePropertyDroppedEvents),
              posted);
    VYMusicEventDispatcher_Delete(dispatcher);
    EXPECT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(unit), kErrNone);
    VYRemoveDebugKey("music", "note16");
    VYAudioResetDevices();
}

}  // namespace
