// The video channel's frame pipeline beside the codec and the copy it wraps, by processor time of the
// whole process (the compression runs on the sequence's thread):
//  - 1080p '2vuy' frames from a hand-stepped virtual camera through grab, transfer into a compress
//    buffer and compression by the JPEG compressor at quality 512 (BM_Pipeline), beside
//    FCompressImage of the same frames alone (BM_FCompressImage);
//  - the display step, a display sequence from a 1080p 32-bit buffer into a 640 x 480 32-bit world
//    (BM_Display), beside CopyBits of the same frames (BM_CopyBits).
// The handing of the bytes to the grabber is left out: without a recording output it only counts.
//
//     build/release/bench/video_pipeline_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include "SeqGrab/video/sg_video_internal.h"
#include "bundle/bundle.h"
#include "host/capture/capture_clock.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/compression_sequence.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/components/component_kit.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

// The fields run top, left, bottom, right, so this is 1920 wide and 1080 high.
constexpr Rect kFrame{0, 0, 1080, 1920};

// Brings a channel to the recording state by writing its record directly, without SGStartRecord,
// so a benchmark can drive single steps of the pipeline. A failed step returns early with ok still
// false. The object then counts as constructed, so the destructor still runs and has to cope with
// a half-built rig.
struct Rig {
    Rig(OSType format, bool compress) {
        VYCaptureClockSetHandStepped(true);
        if (VistrelInitialize() != kErrNone || VYRegisterVideoDigitizers() != kErrNone) return;
        std::shared_ptr<VYVideoDevice> d;
        const std::string text = std::string("pattern:1920x1080@30,profile=dma,format=") +
                                 (format == k32ARGBPixelFormat ? "32" : "2vuy");
        if (VYAddVirtualCamera(text, &d) != kErrNone) return;
        uid = d->Info().uid;
        OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
        if (!grabber || StatusOf(SGInitialize(grabber))) return;
        if (SGNewChannel(grabber, kSGVideoChannelSubType, &channel) != kErrNone) return;
        ComponentInstance digitizer = nullptr;
        if (OpenAComponent(VYVideoDigitizerOfDevice(uid), &digitizer) != kErrNone) return;
        if (SGSetVideoDigitizerComponent(channel, digitizer) != kErrNone) return;
        // This points at the channel instance's own storage, not a copy: writes here change the
        // live channel, and the pointer is good only while the channel is open.
        r = static_cast<SGVideoRecord*>(GetComponentInstanceStorage(channel));
        r->digitizerRect = r->channelBounds = r->drawRect = kFrame;
        SetIdentityMatrix(&r->baseMatrix);
        r->playThroughMatrix = r->baseMatrix;
        SGVideoResetAllocations(r);
        // The four-character pixel format travels in the depth argument. One buffer is asked for,
        // and any other count returned ends the setup.
        int32_t depth = static_cast<int32_t>(format);
        if (SGVideoAllocateBuffers(r, 1, nullptr, &depth, &kFrame) != 1) return;
        clock = NewTimeBase();
        // At rate 0 the time base stands still, so time on it does not run on while the benchmark
        // works.
        SetTimeBaseRate(clock, 0);
        r->timeBase = clock;
        r->timeScale = 600;
        r->recording = 1;
        r->compressSlot = -1;
        r->maxFrames = 0;  // the loop grabs itself
        if (compress) {
            // The compress buffer the frames are transferred into, and the sequence over it.
            if (VYNewGWorld(&r->buffers[0].compressGWorld, format, &kFrame, nullptr, nullptr, 0) != kErrNone) return;
            r->buffers[0].compressRect = kFrame;
            r->useCompressBuffer = 1;
            int32_t size = 0;
            PixMapHandle src = GetGWorldPixMap(r->buffers[0].compressGWorld);
            // The slots are sized from the compressor's worst case for this rectangle, depth 24,
            // quality 512 and 'jpeg'. The sequence below and BM_FCompressImage use the same
            // settings; raise the quality in one place only and a frame may outgrow its slot.
            if (GetMaxCompressionSize(src, &kFrame, 24, 512, FourCC("jpeg"), nullptr, &size) != kErrNone) return;
            for (Ptr& slot : r->slotData) slot = NewPtr(size + 4);
            r->sampleDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
            if (CompressSequenceBegin(&r->compressSequence, src, nullptr, &kFrame, nullptr, 24, FourCC("jpeg"), nullptr,
                                      512, 0, 0, nullptr, 0x44, r->sampleDescription) != kErrNone)
                return;
        }
        // Reached only when every checked step has succeeded, so the benchmarks need to test this
        // one flag.
        ok = true;
    }
    // The sequence ends before the slots and the description it works with are freed. The fields
    // are cleared while the record still exists, so closing the channel finds no stale pointers in
    // it.
    ~Rig() {
        if (r) {
            if (r->compressSequence) CDSequenceEnd(r->compressSequence);
            r->compressSequence = 0;
            for (Ptr& slot : r->slotData) DisposePtr(slot), slot = nullptr;
            DisposeHandle(reinterpret_cast<Handle>(r->sampleDescription));
            r->sampleDescription = nullptr;
            r->recording = 0;
        }
        // The grabber closes before the camera and the time base go, because the channel's
        // digitizer and its record still refer to them.
        CloseComponent(grabber);
        if (!uid.empty()) VYRemoveVideoDevice(uid);
        if (clock) DisposeTimeBase(clock);
        VYCaptureClockSetHandStepped(false);
    }
    // The next frame of the camera, grabbed into buffer 0.
    bool Grab() {
        // A frame at 30 fps lasts 33333.33 microseconds. Rounding up makes every step cover a
        // whole frame period; 33333 would fall a third of a microsecond short each time.
        VYCaptureClockStep(33334);
        Boolean done = false;
        // Completion is asked for once, with no polling: the clock has already been stepped, so a
        // frame that is not ready counts as a failed grab.
        return SGGrabFrame(channel, 0) == kErrNone && SGGrabFrameComplete(channel, 0, &done) == kErrNone && done;
    }
    ComponentInstance grabber = nullptr;
    SGChannel channel = nullptr;
    SGVideoRecord* r = nullptr;
    TimeBase clock = nullptr;
    std::string uid;
    bool ok = false;
};

// Grab, transfer and compression are all inside the timed region here, whereas the other
// benchmarks pause the timer around the grab.
void BM_Pipeline(benchmark::State& state) {
    Rig rig(FourCC("2vuy"), true);
    if (!rig.ok) return state.SkipWithError("no channel");
    for (auto _ : state) {
        if (!rig.Grab()) return state.SkipWithError("grab failed");
        SGTransferFrameForCompress(rig.channel, 0, nullptr, nullptr);
        if (SGCompressFrame(rig.channel, 0) != kErrNone) return state.SkipWithError("compress failed");
        Boolean done = false;
        SGCompressInfo info{};
        // Polled as the run cycle polls, between idle calls, not in a spin.
        while (!done) {
            SGCompressFrameComplete(rig.channel, 0, &done, &info);
            // The sleep uses next to no processor time, so waiting for the sequence's thread
            // barely adds to the measured figure.
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        benchmark::DoNotOptimize(info.bufferSize);
    }
    // The rate is taken over processor time, not wall time: 20 ms of processor time a frame reads
    // as 50 fps, however long the sleeps lasted.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Process-wide time is needed because the default counts the benchmark's own thread alone and
// would miss the compression.
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FCompressImage(benchmark::State& state) {
    // The compressing rig is used for its output slot; its sequence stays idle.
    Rig rig(FourCC("2vuy"), true);
    if (!rig.ok) return state.SkipWithError("no channel");
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    // Fetched once, since every grab lands in buffer 0 again. The source is the grab buffer
    // itself, with no transfer into the compress buffer.
    PixMapHandle src = rig.r->buffers[0].pixMap;
    for (auto _ : state) {
        state.PauseTiming();
        const bool grabbed = rig.Grab();
        state.ResumeTiming();
        if (!grabbed) return state.SkipWithError("grab failed");
        if (FCompressImage(src, &kFrame, 24, 512, FourCC("jpeg"), nullptr, nullptr, 0, 0, nullptr, nullptr, desc,
                           rig.r->slotData[0]) != kErrNone)
            return state.SkipWithError("compress failed");
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FCompressImage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Adds a 640 x 480 destination to a rig without compression and redirects the channel's drawing
// into it.
struct DisplayRig : Rig {
    DisplayRig() : Rig(k32ARGBPixelFormat, false) {
        const Rect bounds{0, 0, 480, 640};
        // When the base setup failed, the test short-circuits and no world is made.
        if (!ok || VYNewGWorld(&port, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != kErrNone) ok = false;
        if (ok) {
            r->destPort = port;
            r->drawRect = bounds;
            r->playFlags = 1;  // a plain copy, no dithering
        }
    }
    // Runs before ~Rig, so the record is still valid here. The display sequence ends before the
    // world it draws into is disposed.
    ~DisplayRig() {
        if (r && r->displayDecompressSequence) CDSequenceEnd(r->displayDecompressSequence);
        if (r) r->displayDecompressSequence = 0;
        DisposeGWorld(port);
    }
    GWorldPtr port = nullptr;
};

void BM_Display(benchmark::State& state) {
    DisplayRig rig;
    if (!rig.ok) return state.SkipWithError("no channel");
    for (auto _ : state) {
        state.PauseTiming();
        const bool grabbed = rig.Grab();
        state.ResumeTiming();
        if (!grabbed) return state.SkipWithError("grab failed");
        // Only this call is timed; the grab before it runs with the timer paused.
        SGDisplayFrame(rig.channel, 0, nullptr, nullptr);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Display)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_CopyBits(benchmark::State& state) {
    DisplayRig rig;
    if (!rig.ok) return state.SkipWithError("no channel");
    // The same rectangle as the rig's drawRect, so both benchmarks shrink the frame alike: 1920 to
    // 640 is 3 to 1 across, 1080 to 480 is 2.25 to 1 down.
    const Rect to{0, 0, 480, 640};
    for (auto _ : state) {
        state.PauseTiming();
        const bool grabbed = rig.Grab();
        state.ResumeTiming();
        if (!grabbed) return state.SkipWithError("grab failed");
        CopyBits(rig.r->buffers[0].pixMap, GetGWorldPixMap(rig.port), &kFrame, &to, kSrcCopyMode, nullptr);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyBits)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
