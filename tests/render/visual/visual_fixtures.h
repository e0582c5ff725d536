// What the visual context and unit tests share: the bundle brought up once, a host clock the test sets,
// frames made to order, a base context and an image queue unit wired to it, and a time base driven by the
// tests' clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bknumber.h"
#include "host/core/status.h"
#include "host/timebase/timebase.h"
#include "render/visual/visual_components.h"
#include "tests/support/test_clock.h"

namespace visual_test {

inline void Bundle() {
    static const VYStatus err = VistrelInitialize();
    ASSERT_EQ(err, kErrNone);
}

// The host clock while a HostClock lives: what the test sets.
class HostClock {
  public:
    explicit HostClock(UInt64 start = 1000000000) {
        Now().store(start);
        VYSetHostTimeSource([] { return Now().load(); });
    }
    ~HostClock() { VYSetHostTimeSource(nullptr); }
    void Set(UInt64 t) { Now().store(t); }
    UInt64 Get() const { return Now().load(); }

  private:
    static std::atomic<UInt64>& Now() {
        static std::atomic<UInt64> now{0};
        return now;
    }
};

inline FWPixelBufferRef NewBuffer(OSType format = k32ARGBPixelFormat, size_t width = 4, size_t height = 2) {
    FWPixelBufferRef b = nullptr;
    EXPECT_EQ(FWPixelBufferCreate(nullptr, width, height, format, nullptr, &b), kErrNone);
    return b;
}

// A '2vuy' buffer over the given rows (width / 2 groups of Cb Y0 Cr Y1 per row).
inline FWPixelBufferRef New2vuy(size_t width, size_t height, const std::vector<uint8_t>& bytes) {
    FWPixelBufferRef b = NewBuffer(FourCC("2vuy"), width, height);
    if (b == nullptr) return nullptr;
    FWPixelBufferLockBaseAddress(b, 0);
    auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(b));
    const size_t row = FWPixelBufferGetBytesPerRow(b), packed = (width / 2) * 4;
    for (size_t y = 0; y < height; ++y)
        std::memcpy(base + y * row, bytes.data() + y * packed, packed);
    FWPixelBufferUnlockBaseAddress(b, 0);
    return b;
}

inline void Tag(FWImageBufferRef b, BKStringRef key, bool on = true) {
    if (on)
        FWBufferSetAttachment(b, key, kBKBooleanTrue, kFWAttachmentMode_ShouldNotPropagate);
    else
        FWBufferRemoveAttachment(b, key);
}

inline SInt64 NumberAttachment(FWImageBufferRef b, BKStringRef key, bool* present = nullptr) {
    BKTypeRef v = FWBufferGetAttachment(b, key, nullptr);
    if (present != nullptr) *present = v != nullptr;
    SInt64 n = 0;
    if (v != nullptr) BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt64Type, &n);
    return n;
}

// A time base at rate `rate` driven by the tests' clock standing at 0, time 0 at scale 1000.
class ClockedTimeBase {
  public:
    explicit ClockedTimeBase(Fixed rate = 0x10000) {
        TestClock::Get().SetMicros(0);
        tb_ = NewTimeBase();
        SetTimeBaseMasterClock(tb_, TestClock::Get().WithoutCallBacks(), nullptr);
        SetTimeBaseValue(tb_, 0, 1000);
        SetTimeBaseRate(tb_, rate);
    }
    ~ClockedTimeBase() { DisposeTimeBase(tb_); }
    ClockedTimeBase(const ClockedTimeBase&) = delete;
    ClockedTimeBase& operator=(const ClockedTimeBase&) = delete;
    TimeBase get() const { return tb_; }
    TimeRecord At(SInt64 ms) const { return TimeRecord{Int64ToWide(ms), 1000, tb_}; }

  private:
    TimeBase tb_ = nullptr;
};

// What an image queue unit's tracking callback heard.
struct Tracking {
    struct Event {
        FWImageBufferRef buffer;
        UInt32 event;
    };
    std::vector<Event> events;
    static void Proc(FWImageBufferRef buffer, UInt32 event, void* refCon) {
        static_cast<Tracking*>(refCon)->events.push_back({buffer, event});
    }
    int Count(FWImageBufferRef b, UInt32 event) const {
        int n = 0;
        for (const Event& e : events)
            n += e.buffer == b && e.event == event;
        return n;
    }
};

// A base context and an image queue unit whose output it is.
struct QueueRig {
    VYVisualContextRef context = nullptr;
    ComponentInstance unit = nullptr;
    Tracking tracking;

    void SetUp(OSType subtype = kVYImageQueueUnitSubType) {
        ASSERT_NO_FATAL_FAILURE(Bundle());
        ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &context), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kVYVisualUnitComponentType, subtype, &unit), kErrNone);
        ASSERT_EQ(VYVUInitialize(unit), kErrNone);
        ASSERT_EQ(VYVUSetTrackingCallback(unit, Tracking::Proc, &tracking), kErrNone);
        ASSERT_EQ(VYVUSetOutputVisualContext(unit, context), kErrNone);
    }
    ~QueueRig() {
        CloseComponent(unit);
        VYVisualContextRelease(context);
    }
    // The pull at host time t: the image (the caller releases it) and the status.
    FWImageBufferRef Pull(UInt64 t, VYStatus* status = nullptr) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(t);
        FWImageBufferRef image = nullptr;
        const VYStatus st = VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
        if (status != nullptr) *status = st;
        return image;
    }
    Boolean IsNew(UInt64 t) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(t);
        Boolean b = false;
        EXPECT_EQ(VYVUIsNewImageAvailable(unit, &ts, &b), kErrNone);
        return b;
    }
    void SetTimeMoving(bool on) {
        const Boolean v = on;
        ASSERT_EQ(
            VYSetComponentProperty(unit, kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving, 1, &v),
            kErrNone);
    }
};

}  // namespace visual_test
