// The pixel-format codecs that draw into pool buffers (CMYK, r408 and v408) through the real image codec
// base: frames with display times on a running time base queue in the base, which draws each on the host's
// threads into a buffer taken from the destination pool, three codecs at once. Every frame gets exactly
// one final report, and the buffers the pool hands out afterwards hold frames as the codec draws them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/icm_pixels.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;

// Each frame is 16 * 8 * 4 = 512 bytes. Frames are numbered from 1 to kFrames.
constexpr int kW = 16, kH = 8, kFrames = 40;

// Byte 0 of frame i is 13 * i modulo 256, which differs for all of frames 1 to 40, so no two
// frames carry the same data.
PixBytes FrameData(int i) {
    PixBytes d(static_cast<size_t>(kW * kH * 4));
    for (size_t p = 0; p < d.size(); ++p)
        d[p] = static_cast<uint8_t>(p * 7 + static_cast<size_t>(i) * 13);
    return d;
}

// Final reports (destination done) by frame.
struct Reports {
    // Guards finals, which the host's threads write through Proc. The count is atomic so that
    // RunCodec can poll it without the lock.
    std::mutex lock;
    // One slot more than there are frames lets frame numbers index directly; slot 0 stays unused.
    std::vector<int> finals = std::vector<int>(kFrames + 1, 0);
    std::atomic<int> count{0};
    // For hands out addresses of these elements and each holds this, so the vector must not grow
    // after the constructor and the object must not be copied or moved while reports can arrive.
    std::vector<std::pair<Reports*, int>> refs;
    Reports() {
        for (int i = 0; i <= kFrames; ++i)
            refs.emplace_back(this, i);
    }
    static void Proc(VYStatus, int16_t flags, RefConType refCon) {
        auto* ref = reinterpret_cast<std::pair<Reports*, int>*>(refCon);
        // Reports without the destination flag are not final and are left out of both counters.
        if (!(flags & kVYDoneDestination)) return;
        std::lock_guard<std::mutex> hold(ref->first->lock);
        // Counting instead of setting a flag makes a second final report for the same frame
        // visible as 2.
        ++ref->first->finals[static_cast<size_t>(ref->second)];
        ++ref->first->count;
    }
    ICMCompletionProcRecord For(int i) {
        return {Proc, reinterpret_cast<RefConType>(&refs[static_cast<size_t>(i)])};
    }
};

// Runs on a thread of its own and collects failures as text, which the test turns into gtest
// failures after the join.
void RunCodec(OSType subtype, OSType poolFormat, std::vector<std::string>* failures) {
    auto fail = [&](const std::string& what) {
        // The top byte of the subtype is the first character of its four-character code, enough to
        // tell the codecs apart in the output.
        failures->push_back(std::string(1, static_cast<char>(subtype >> 24)) + "... " + what);
    };
    BKDictionaryRef wanted = nullptr;
    ICMCreateUsablePixelBufferAttributes(nullptr, kW, kH, nullptr, nullptr, &wanted);
    // The pixel format is added to a mutable copy, and the dictionary it was copied from is
    // released straight away.
    BKMutableDictionaryRef attributes = BKDictionaryCreateMutableCopy(nullptr, 0, wanted);
    BKRelease(wanted);
    const int32_t format = static_cast<int32_t>(poolFormat);
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &format);
    BKDictionarySetValue(attributes, kFWPixelBufferPixelFormatTypeKey, n);
    BKRelease(n);
    FWPixelBufferPoolRef pool = nullptr;
    FWPixelBufferPoolCreate(nullptr, nullptr, attributes, &pool);
    BKRelease(attributes);
    vistrel::test::DescriptionSpec spec;
    spec.codecType = subtype;
    spec.width = kW;
    spec.height = kH;
    spec.dataSize = kW * kH * 4;
    Handle desc = vistrel::test::HandleOf(vistrel::test::DescriptionBytes(spec));
    ImageSequence seq = 0;
    ComponentInstance codec = nullptr;
    // The conditions run left to right, so a null pool never reaches the sequence call and the
    // codec is opened only after the sequence has begun.
    if (pool == nullptr ||
        ICMDecompressSequenceBeginForPool(&seq, desc, nullptr, 0, pool, poolFormat, kW, kH, 0,
                                          kCodecNormalQuality, nullptr, nullptr, 0) != kErrNone ||
        OpenADefaultComponent(kImageDecompressorComponentType, subtype, &codec) != kErrNone) {
        fail("no sequence or codec");
        DisposeHandle(desc);
        FWPixelBufferPoolRelease(pool);
        return;
    }
    // The codec prepared as a sequence into the pool prepares it, then given timed frames directly.
    CodecCapabilities caps{};
    // The same record serves the preparation and every frame. What is set before the loop holds
    // for all frames; the loop replaces the data, timing and completion fields.
    CodecDecompressParams p{};
    p.sequenceID = seq;
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcRect = Rect{0, 0, kH, kW};
    p.dstRect = p.srcRect;
    p.dstPixMap.bounds = p.srcRect;
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.pixelFormat = poolFormat;
    p.destinationBufferPool = pool;
    p.destinationPoolPixelFormat = poolFormat;
    if (ImageCodecPreDecompress(codec, &p) != kErrNone) fail("PreDecompress");
    // All three bits of the mask must be set; a partial match counts as a failure too.
    if ((caps.flags & 0x32000) != 0x32000) fail("the base does not queue for this codec");
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    SetTimeBaseRate(tb, 0x10000);
    Reports reports;
    std::vector<PixBytes> data;
    // A queued frame may be drawn after the call that submitted it has returned, so data keeps
    // every frame's bytes until the function ends. The reserve rules out reallocation in between.
    data.reserve(kFrames);
    for (int i = 1; i <= kFrames; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Holds back submission while too many frames are open. Frame 7 waits until one final
        // report is in, so at most 6 frames are open once it is sent. After 10 seconds the frame
        // goes out anyway, and a lost report cannot hang the test.
        while (i - reports.count.load() > 6 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        data.push_back(FrameData(i));
        ICMFrameTimeRecord t{};
        // At a scale of 1000 this is 2 ms ahead of the running time base, so the frame is due in
        // the future and has to be queued.
        t.value = GetTimeBaseTime(tb, 1000, nullptr) + 2;
        t.scale = 1000;
        t.base = tb;
        t.duration = 1;
        t.rate = 0x10000;
        t.recordSize = kVYFrameTimeRecordBytes;
        t.frameNumber = i;
        t.flags = kVYCodecTimeNoDecodeNeeded;
        p.data = reinterpret_cast<Ptr>(data.back().data());
        p.bufferSize = static_cast<int32_t>(data.back().size());
        p.startLine = 0;
        p.stopLine = kH;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.completionProcRecord = reports.For(i);
        p.frameTime = &t;
        if (ImageCodecBandDecompress(codec, &p) != kErrNone) fail("frame " + std::to_string(i) + " refused");
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the last reports, but 20 seconds at most, so a missing one ends as a failure
    // below.
    while (reports.count.load() < kFrames && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // If the wait ran out, reports may still be arriving, so finals is read under the lock.
        std::lock_guard<std::mutex> hold(reports.lock);
        for (int i = 1; i <= kFrames; ++i)
            if (reports.finals[static_cast<size_t>(i)] != 1)
                fail("frame " + std::to_string(i) + ": " +
                     std::to_string(reports.finals[static_cast<size_t>(i)]) + " final reports");
    }
    // The codec goes first, while the sequence and the time base its frames were queued on still
    // exist.
    CloseComponent(codec);
    CDSequenceEnd(seq);
    DisposeTimeBase(tb);
    // The frames as the codec draws each on its own; the pool's recycled buffers hold some of them.
    std::set<PixBytes> drawn;
    BandHarness h(subtype);
    h.Describe(kW, kH, kW * kH * 4);
    for (const PixBytes& d : data) {
        h.Destination(poolFormat, 32, kW, kH);
        // The whole destination is stored, so it can match a packed pool frame below only if the
        // harness rows are kW * 4 bytes without padding.
        if (h.Frame(d) == kErrNone) drawn.insert(h.dst);
    }
    // Taking just as many buffers as are idle keeps the loop to recycled ones; further requests
    // could bring new buffers that were never drawn into.
    const size_t idle = FWPixelBufferPoolGetIdleBufferCount(pool);
    if (idle == 0) fail("the pool holds no buffer the base drew into");
    std::vector<FWPixelBufferRef> taken;
    for (size_t k = 0; k < idle; ++k) {
        FWPixelBufferRef b = nullptr;
        if (FWPixelBufferPoolCreatePixelBuffer(nullptr, pool, &b) != kErrNone || b == nullptr) break;
        // Each buffer is held until the loop is over. Released at once, it could be handed out
        // again and checked twice while another went unseen.
        taken.push_back(b);
        FWPixelBufferLockBaseAddress(b, 0);
        const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(b));
        const size_t rowBytes = FWPixelBufferGetBytesPerRow(b);
        // Pool rows may be longer than the 64 bytes of pixels, so the padding is dropped before
        // the comparison.
        PixBytes packed;
        for (int y = 0; y < kH; ++y)
            packed.insert(packed.end(), base + y * rowBytes, base + y * rowBytes + kW * 4);
        FWPixelBufferUnlockBaseAddress(b, 0);
        if (!drawn.count(packed)) fail("a pool buffer holds no frame as drawn");
    }
    for (FWPixelBufferRef b : taken)
        FWBufferRelease(b);
    DisposeHandle(desc);
    FWPixelBufferPoolRelease(pool);
}

TEST(PixelFormatPoolThreads, QueuedFramesLandInPoolBuffers) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Each thread writes to its own list, and the lists are read only after all three joins, so
    // they need no lock.
    std::vector<std::string> f1, f2, f3;
    std::thread a(RunCodec, kCMYKCodecSubType, OSType{32}, &f1);
    // This run goes from v408 to an r408 pool, while the other two draw into 32-bit ARGB pools.
    std::thread b(RunCodec, kV408PixelFormat, kR408PixelFormat, &f2);
    std::thread c(RunCodec, kR408PixelFormat, OSType{32}, &f3);
    a.join();
    b.join();
    c.join();
    for (const auto* f : {&f1, &f2, &f3})
        for (const std::string& s : *f)
            ADD_FAILURE() << s;
}

}  // namespace
