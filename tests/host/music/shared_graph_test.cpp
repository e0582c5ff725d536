// The shared graph manager: real-time units summed into the default device (hand-stepped, its
// capture compared with the same notes rendered offline), a released unit never rendered again,
// offline units rendered only by their caller, and the graph's renders allocating nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/shared_graph.h"
#include "host/music/synth_unit.h"
#include "tests/host/audio/unit_test_helpers.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_data.h"

namespace {

// Turns the path into an FSRef and that into an FSSpec, the form in which the graph manager takes
// a bank.
FSSpec BankSpec() {
    FSRef ref;
    FSSpec spec{};
    EXPECT_EQ(VYFSRefFromPath(TestDataPath("/music/bank.sf2"), &ref), kErrNone);
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    return spec;
}

struct Note {
    UInt32 index;
    UInt8 key;
};

// `frames` frames of an offline unit playing `note` from its first render, in `slice` frames a render.
std::vector<float> Offline(const Note& note, size_t frames, UInt32 slice, std::vector<float>* right) {
    // The expected sound of one note, made without the device. The steps follow an order: the
    // format is set before the unit is initialized, the dispatcher is made on the initialized
    // unit, and the note is posted before the first render so that it starts at frame 0.
    const FSSpec spec = BankSpec();
    SonorelUnit unit = nullptr;
    // The true asks for an offline unit, which the shared graph does not render.
    EXPECT_EQ(SharedGraphMgr_NewDLSMusicDevice(&spec, true, &unit), kErrNone);
    const AudioStreamBasicDescription f = unit_test::Planar(44100, 2);
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, sizeof f),
              kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(unit), kErrNone);
    VYMusicEventDispatcherRef d = nullptr;
    EXPECT_EQ(VYMusicEventDispatcher_New(unit, &d), kErrNone);
    EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(d, note.index, 0, note.key, 100, 0), kErrNone);
    auto out = unit_test::RenderAll(unit, 2, frames, slice);
    // The dispatcher was made on the unit, so it goes first.
    VYMusicEventDispatcher_Delete(d);
    EXPECT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(unit), kErrNone);
    *right = out[1];
    return out[0];
}

// Each test starts from reset devices, with the default output hand-stepped: it renders when a
// test calls VYAudioDeviceStep, and what it puts out lands in the memory sink.
class SharedGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        VYAudioResetDevices();
        UInt32 size = sizeof device;
        ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, kBuffer), kErrNone);
        sink = std::make_shared<MemoryCaptureSink>();
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(device, sink), kErrNone);
    }
    // The devices are reset again, so neither hand-stepping nor the sink carries over to later
    // tests.
    void TearDown() override { VYAudioResetDevices(); }

    // Also the slice of the offline renders, so that both sides render in blocks of the same size.
    static constexpr UInt32 kBuffer = 256;
    SonorelDeviceID device = 0;
    std::shared_ptr<MemoryCaptureSink> sink;
};

// Mixing is plain addition, so the capture must equal the sum of the two notes rendered
// separately, and the first note alone once the second unit is released.
TEST_F(SharedGraph, RealTimeUnitsSumIntoTheDeviceUntilReleased) {
    const FSSpec spec = BankSpec();
    const Note notes[2] = {{1, 60}, {0, 72}};
    SonorelUnit units[2] = {};
    VYMusicEventDispatcherRef dispatchers[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(SharedGraphMgr_NewDLSMusicDevice(&spec, false, &units[i]), kErrNone);
        ASSERT_EQ(VYMusicEventDispatcher_New(units[i], &dispatchers[i]), kErrNone);
        // Both notes are posted before the device is first stepped, so both begin at the first
        // captured frame.
        ASSERT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatchers[i], notes[i].index, 0, notes[i].key, 100, 0),
                  kErrNone);
    }
    // Both are multiples of the 256-frame buffer (32 and 16 buffers), so the release falls between
    // two buffers and the expected sum changes exactly at frame 8192.
    constexpr size_t kBoth = 8192, kAlone = 4096;
    ASSERT_EQ(VYAudioDeviceStep(device, kBoth), kErrNone);
    // The second unit released: the first plays on alone.
    VYMusicEventDispatcher_Delete(dispatchers[1]);
    ASSERT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(units[1]), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(device, kAlone), kErrNone);

    std::vector<float> al, ar, bl, br;
    // The first note covers the whole capture; the second is rendered just as far as its unit
    // lived.
    al = Offline(notes[0], kBoth + kAlone, kBuffer, &ar);
    bl = Offline(notes[1], kBoth, kBuffer, &br);
    const std::vector<float> captured = sink->Samples();
    // The capture is interleaved stereo: 12288 frames make 24576 samples, with frame i at 2 * i
    // and 2 * i + 1.
    ASSERT_EQ(captured.size(), 2 * (kBoth + kAlone));
    float worst = 0;
    for (size_t i = 0; i < kBoth + kAlone; ++i) {
        const float l = al[i] + (i < kBoth ? bl[i] : 0.0f), r = ar[i] + (i < kBoth ? br[i] : 0.0f);
        // Keeps the largest error over both channels, for one check at the end in place of one per
        // sample.
        worst = std::max({worst, std::fabs(captured[2 * i] - l), std::fabs(captured[2 * i + 1] - r)});
    }
    EXPECT_LE(worst, 1e-6f);
    EXPECT_GT(unit_test::Rms(bl, 0, kBoth), 0.05);  // the released unit did sound before

    // The graph's renders allocate nothing.
    counting_new::gAllocations = 0;
    counting_new::tCounting = true;
    ASSERT_EQ(VYAudioDeviceStep(device, 2048), kErrNone);
    counting_new::tCounting = false;
    EXPECT_EQ(counting_new::gAllocations.load(), 0);
    VYMusicEventDispatcher_Delete(dispatchers[0]);
    ASSERT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(units[0]), kErrNone);
    // The last unit gone, the graph is closed: the device renders nothing more.
    ASSERT_EQ(VYAudioDeviceStep(device, 1024), kErrNone);
    // The last 1024 frames add nothing to the sink: it holds 14336 frames, or 28672 samples.
    EXPECT_EQ(sink->Samples().size(), 2 * (kBoth + kAlone + 2048));
}

TEST_F(SharedGraph, OfflineUnitsRenderOnlyForTheirCaller) {
    SonorelUnit unit = nullptr;
    ASSERT_EQ(SharedGraphMgr_NewDLSMusicDevice(nullptr, true, &unit), kErrNone);
    std::atomic<int> renders{0};
    // A render notification comes both before and after a render; counting those with the
    // post-render flag counts each render once.
    auto count = [](void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                    AudioBufferList*) -> VYStatus {
        if (*flags & kSonorelUnitRenderActionPostRender) ++*static_cast<std::atomic<int>*>(refCon);
        return kErrNone;
    };
    ASSERT_EQ(SonorelUnitAddRenderNotify(unit, count, &renders), kErrNone);
    const Float64 rate = 22050;  // settable: the manager leaves an offline unit uninitialized
    ASSERT_EQ(SonorelUnitSetProperty(unit, kMusicDevicePropertySampleRate, kSonorelUnitScopeGlobal, 0, &rate,
                                     sizeof rate),
              kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    // Stepping the device neither renders the unit nor captures a sample, since no real-time unit
    // has opened the graph.
    ASSERT_EQ(VYAudioDeviceStep(device, 4096), kErrNone);
    EXPECT_EQ(renders.load(), 0);
    EXPECT_EQ(sink->Samples().size(), 0u);
    unit_test::RenderAll(unit, 2, 1024, 512);
    // 1024 frames in slices of 512 are two renders, both asked for here.
    EXPECT_EQ(renders.load(), 2);
    EXPECT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(unit), kErrNone);
}

// Creating a real-time unit succeeds even when its bank cannot be loaded. The failure shows when
// an instrument is prepared, and the unit goes on rendering.
TEST_F(SharedGraph, MissingBankLeavesARealTimeUnitPlaying) {
    FSSpec spec = BankSpec();
    // The name is a Pascal string with its length in the first byte, so the spec now names a file
    // "nix" beside the bank.
    spec.name[0] = 3;
    std::memcpy(spec.name + 1, "nix", 3);
    SonorelUnit unit = nullptr;
    ASSERT_EQ(SharedGraphMgr_NewDLSMusicDevice(&spec, false, &unit), kErrNone);
    const VYStatus status = MusicDevicePrepareInstrument(unit, 0);
    EXPECT_NE(status, kErrNone);
    EXPECT_NE(status, kErrMusicDeviceNoInstrument);  // the load's own status
    VYMusicEventDispatcherRef d = nullptr;
    ASSERT_EQ(VYMusicEventDispatcher_New(unit, &d), kErrNone);
    // The note is accepted although there is no instrument to play it.
    EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(d, 0, 0, 60, 100, 0), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(device, 2048), kErrNone);  // renders silence, no crash
    const std::vector<float> captured = sink->Samples();
    // The device does render the unit: 2048 stereo frames arrive, rather than none.
    ASSERT_EQ(captured.size(), 2u * 2048);
    EXPECT_EQ(*std::max_element(captured.begin(), captured.end()), 0.0f);
    VYMusicEventDispatcher_Delete(d);
    EXPECT_EQ(SharedGraphMgr_ReleaseDLSMusicDevice(unit), kErrNone);
}

}  // namespace
