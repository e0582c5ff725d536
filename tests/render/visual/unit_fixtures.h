// What the visual adjustment unit's and the deinterlacer's tests share: a unit wired in front of a
// pixel-buffer context (so each pull comes back as ARGB pixels read from OpenGL) with a producer on its
// input, frames made into buffers with attachments, and the comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "tests/render/visual/context_fixtures.h"

namespace unit_test {

using context_test::Frame;

// A producer that hands out the same frame at every pull (retained), and answers a new image while fresh.
struct StickySource {
    FWImageBufferRef frame = nullptr;
    bool fresh = false;
    int generated = 0;
    ~StickySource() { FWBufferRelease(frame); }
    void Set(FWImageBufferRef image) {  // takes the caller's reference
        FWBufferRelease(frame);
        frame = image;
        fresh = true;
    }
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        return static_cast<StickySource*>(refCon)->fresh;
    }
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* image, void* refCon) {
        auto* s = static_cast<StickySource*>(refCon);
        ++s->generated;
        s->fresh = false;
        *image = FWBufferRetain(s->frame);
        return kErrNone;
    }
};

// A unit of the subtype between a producer and a pixel-buffer context made with the attributes.
class UnitPipeline {
  public:
    ~UnitPipeline() {
        if (unit_ != nullptr) CloseComponent(unit_);
        VYVisualContextRelease(input_);
        VYVisualContextRelease(output_);
    }
    void Make(OSType subType, BKDictionaryRef outputAttributes = nullptr, bool connect = true) {
        ASSERT_NO_FATAL_FAILURE(visual_test::Bundle());
        ASSERT_EQ(VYPixelBufferContextCreate(nullptr, outputAttributes, &output_), kErrNone);
        ComponentDescription d{kVYVisualUnitComponentType, subType, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &d);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &unit_), kErrNone);
        ASSERT_EQ(VYVUInitialize(unit_), kErrNone);
        ASSERT_EQ(VYVUSetOutputVisualContext(unit_, output_), kErrNone);
        if (connect) {
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
    }
    void Connect() {
        ASSERT_EQ(VYVUCreateInputVisualContext(unit_, &input_), kErrNone);
        ASSERT_NE(input_, nullptr);
        ASSERT_EQ(VYVisualContextSetIsNewImageAvailableCallback(input_, StickySource::IsNew, &source), kErrNone);
        ASSERT_EQ(VYVisualContextSetGenerateImageCallback(input_, StickySource::Generate, &source), kErrNone);
    }
    // The pull at that host time (a fresh one when 0); the caller releases the image.
    FWImageBufferRef Pull(VYStatus* status, UInt64 hostTime = 0) {
        static UInt64 t = 1u << 30;
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(hostTime != 0 ? hostTime : (t += 1000));
        FWImageBufferRef image = nullptr;
        *status = VYVisualContextCopyImageForTime(output_, nullptr, &ts, &image);
        return image;
    }
    bool IsNew(UInt64 hostTime) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(hostTime);
        Boolean available = false;
        EXPECT_EQ(VYVisualContextIsNewImageAvailable(output_, &ts, &available), kErrNone);
        return available;
    }
    template <typename T>
    void SetProperty(OSType propClass, OSType id, T value) {
        ASSERT_EQ(VYSetComponentProperty(unit_, propClass, id, sizeof value, &value), kErrNone);
    }
    ComponentInstance unit() const { return unit_; }
    VYVisualContextRef input() const { return input_; }
    VYVisualContextRef output() const { return output_; }
    StickySource source;

  private:
    VYVisualContextRef output_ = nullptr;
    ComponentInstance unit_ = nullptr;
    VYVisualContextRef input_ = nullptr;
};

inline const Frame& Testsrc64() {
    static const Frame f = context_test::ARGBFixture("unit_testsrc2_64x48_argb.raw", 64, 48);
    return f;
}

// The pixels of an ARGB pull, rows packed.
inline std::vector<uint8_t> PixelsOf(FWImageBufferRef image) {
    if (image == nullptr || !FWBufferIsPixelBuffer(image)) return {};
    return context_test::Packed(image, FWPixelBufferGetWidth(image) * 4);
}

// Peak signal-to-noise ratio over the colour bytes of two ARGB frames (alpha left out).
inline double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 0) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace unit_test
