// The pixel-format codecs that draw into pool buffers (CMYK, r408 and v408), through the real image codec
// base in decompression sessions: scheduled frames queue in the base and are drawn on the host's threads
// into buffers of the session's pool, three sessions at once. Every frame gets one last call and every
// emitted buffer holds its own frame, as the codec draws it on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/status.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/timebase/timebase.h"
#include "tests/support/icm_support.h"
#include "tests/support/pixfmt_harness.h"

namespace {

std::string FourCCString(OSType t) {
    std::string s;
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((t >> (8 * i)) & 0xFF);
    return s;
}

using vistrel::test::BandHarness;
using vistrel::test::PixBytes;

constexpr int kW = 16, kH = 8, kFrames = 24;

BKDictionaryRef Attributes(OSType format) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    for (auto [key, v] :
         {std::pair{kFWPixelBufferPixelFormatTypeKey, static_cast<int32_t>(format)},
          std::pair{kFWPixelBufferWidthKey, int32_t{kW}}, std::pair{kFWPixelBufferHeightKey, int32_t{kH}}}) {
        BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
        BKDictionarySetValue(d, key, n);
        BKRelease(n);
    }
    return d;
}

PixBytes FrameData(int i) {
    PixBytes d(static_cast<size_t>(kW * kH * 4));
    for (size_t p = 0; p < d.size(); ++p)
        d[p] = static_cast<uint8_t>(p * 7 + static_cast<size_t>(i) * 13);
    return d;
}

struct Ledger {
    std::mutex lock;
    std::map<intptr_t, int> lastCalls;
    std::map<intptr_t, PixBytes> emitted;
    std::atomic<int> done{0};
    static void Proc(void* refCon, OSStatus, ICMDecompressionTrackingFlags flags, FWPixelBufferRef buffer,
                     TimeValue64, TimeValue64, ICMValidTimeFlags, void*, void* frame) {
        auto* l = static_cast<Ledger*>(refCon);
        std::lock_guard<std::mutex> hold(l->lock);
        const intptr_t id = reinterpret_cast<intptr_t>(frame);
        if ((flags & kICMDecompressionTracking_EmittingFrame) && buffer != nullptr) {
            FWPixelBufferLockBaseAddress(buffer, 0);
            const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer));
            const size_t rowBytes = FWPixelBufferGetBytesPerRow(buffer);
            PixBytes packed;
            for (int y = 0; y < kH && base != nullptr; ++y)
                packed.insert(packed.end(), base + y * rowBytes, base + y * rowBytes + kW * 4);
            FWPixelBufferUnlockBaseAddress(buffer, 0);
            l->emitted[id] = std::move(packed);
        }
        if (flags & kICMDecompressionTracking_LastCall) {
            ++l->lastCalls[id];
            ++l->done;
        }
    }
};

void RunSession(OSType codec, OSType poolFormat, std::vector<std::string>* failures) {
    vistrel::test::DescriptionSpec spec;
    spec.codecType = codec;
    spec.width = kW;
    spec.height = kH;
    spec.dataSize = kW * kH * 4;
    Handle desc = vistrel::test::HandleOf(vistrel::test::DescriptionBytes(spec));
    Ledger ledger;
    const ICMDecompressionTrackingCallbackRecord rec{Ledger::Proc, &ledger};
    BKDictionaryRef attributes = Attributes(poolFormat);
    ICMDecompressionSessionRef session = nullptr;
    const OSStatus made = ICMDecompressionSessionCreate(nullptr, desc, nullptr, attributes, &rec, &session);
    BKRelease(attributes);
    if (made != noErr) {
        failures->push_back("session: " + std::to_string(made));
        DisposeHandle(desc);
        return;
    }
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 0, 1000);
    SetTimeBaseRate(tb, 0x10000);
    std::vector<PixBytes> data;
    for (int i = 0; i < kFrames; ++i)
        data.push_back(FrameData(i));
    for (int i = 0; i < kFrames; ++i) {
        ICMFrameTimeRecord t{};
        t.value = GetTimeBaseTime(tb, 1000, nullptr) + 30;
        t.scale = 1000;
        t.base = tb;
        t.duration = 1000;
        t.rate = 0x10000;
        t.recordSize = kICMFrameTimeRecordSize;
        t.frameNumber = i + 1;
        if (OSStatus err = ICMDecompressionSessionDecodeFrame(
                session, data[static_cast<size_t>(i)].data(), data[static_cast<size_t>(i)].size(), nullptr,
                &t, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1))))
            failures->push_back("frame " + std::to_string(i + 1) + ": " + std::to_string(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ledger.done.load() < kFrames && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ICMDecompressionSessionRelease(session);
    DisposeTimeBase(tb);
    // The frames as the codec draws each on its own.
    BandHarness h(codec);
    h.Describe(kW, kH, kW * kH * 4);
    std::lock_guard<std::mutex> hold(ledger.lock);
    for (int i = 1; i <= kFrames; ++i)
        if (ledger.lastCalls[i] != 1)
            failures->push_back("frame " + std::to_string(i) + " last calls " +
                                std::to_string(ledger.lastCalls[i]));
    if (ledger.emitted.empty()) failures->push_back("no frame emitted");
    for (const auto& [id, pixels] : ledger.emitted) {
        h.Destination(poolFormat, 32, kW, kH);
        if (h.Frame(data[static_cast<size_t>(id - 1)]) != noErr || pixels != h.dst)
            failures->push_back(FourCCString(codec) + " frame " + std::to_string(id) +
                                " is not its own in its buffer");
    }
    DisposeHandle(desc);
}

TEST(PixelFormatPoolThreads, QueuedFramesLandInPoolBuffers) {
    ASSERT_EQ(VistrelInitialize(), noErr);
    std::vector<std::string> f1, f2, f3;
    std::thread a(RunSession, kCMYKCodecSubType, OSType{32}, &f1);
    std::thread b(RunSession, kV408PixelFormat, kR408PixelFormat, &f2);
    std::thread c(RunSession, kR408PixelFormat, OSType{32}, &f3);
    a.join();
    b.join();
    c.join();
    for (const auto* f : {&f1, &f2, &f3})
        for (const std::string& s : *f)
            ADD_FAILURE() << s;
}

}  // namespace
