// What the compositor's tests share: a compositor in front of a pixel-buffer context of a given target
// size (so each pull comes back as ARGB pixels read from OpenGL), ports each fed by a producer that hands
// out one frame at every pull, the fixtures of tests/data/visual/make_compositor_fixtures.sh, and the
// property calls in one line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/core/fixmath.h"
#include "render/visual/compositor_unit.h"
#include "tests/render/visual/unit_fixtures.h"

namespace compositor_test {

using context_test::Frame;
using unit_test::StickySource;

inline const Frame& Foreground() {  // 64 x 48, straight alpha rising to the right
    static const Frame f = context_test::ARGBFixture("comp_fg_64x48_argb.raw", 64, 48);
    return f;
}
inline const Frame& Background() {  // 96 x 64, opaque
    static const Frame f = context_test::ARGBFixture("comp_bg_96x64_argb.raw", 96, 64);
    return f;
}
inline const Frame& Matte() {  // 64 x 48, grey rising downward, alpha equal to the grey
    static const Frame f = context_test::ARGBFixture("comp_matte_64x48_argb.raw", 64, 48);
    return f;
}

inline MatrixRecord Translation(int x, int y) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, Long2Fix(x), Long2Fix(y));
    return m;
}

struct Port {
    VYVisualContextRef context = nullptr;
    StickySource source;
};

class CompositorRig {
  public:
    ~CompositorRig() {
        for (auto& p : ports_) {
            if (unit_ != nullptr && p->context != nullptr) VYVUReleaseInputVisualContext(unit_, p->context);
            VYVisualContextRelease(p->context);
        }
        ports_.clear();
        if (unit_ != nullptr) CloseComponent(unit_);
        VYVisualContextRelease(output_);
    }
    // A compositor before a pixel-buffer context of width x height whose matte box is that size
    // (none when matteBox is false), drawing through the filters or the OpenGL combiner.
    void Make(int width, int height, bool useFilters, bool matteBox = true) {
        ASSERT_NO_FATAL_FAILURE(visual_test::Bundle());
        BKDictionaryRef dims =
            context_test::Dict({{kVYVisualContextTargetDimensions_WidthKey, context_test::Int(width)},
                                {kVYVisualContextTargetDimensions_HeightKey, context_test::Int(height)}});
        BKDictionaryRef attrs = context_test::Dict({{kVYVisualContextTargetDimensionsKey, dims}});
        const VYStatus made = VYPixelBufferContextCreate(nullptr, attrs, &output_);
        BKRelease(attrs);
        ASSERT_EQ(made, kErrNone);
        ComponentDescription d{kVYVisualUnitComponentType, kVYVisualCompositorUnitSubType, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &d);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &unit_), kErrNone);
        ASSERT_EQ(VYVUInitialize(unit_), kErrNone);
        ASSERT_EQ(VYVUSetOutputVisualContext(unit_, output_), kErrNone);
        SetUnit(kVisualAdjustmentPropertyClass, kVisualCompositorUseFilters, Boolean(useFilters));
        if (matteBox) {
            Rect box{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
            SetUnit(kVisualCompositorPropertyClass, kVisualCompositorMatteBox, box);
        }
    }
    // A new port at (x, y) of the frame's size with that mode and layer, handing out the frame (the
    // caller's reference is taken over).
    Port* AddPort(FWImageBufferRef frame, int x, int y, UInt32 mode, SInt32 layer = 0, UInt16 opRed = 0) {
        auto p = std::make_unique<Port>();
        EXPECT_EQ(VYVUCreateInputVisualContext(unit_, &p->context), kErrNone);
        if (p->context == nullptr) {
            FWBufferRelease(frame);
            return nullptr;
        }
        EXPECT_EQ(VYVisualContextSetIsNewImageAvailableCallback(p->context, StickySource::IsNew, &p->source),
                  kErrNone);
        EXPECT_EQ(VYVisualContextSetGenerateImageCallback(p->context, StickySource::Generate, &p->source),
                  kErrNone);
        const FWSize size = FWImageBufferGetEncodedSize(frame);
        p->source.Set(frame);
        SetPort(p.get(), kVisualCompositorPortMatrix, Translation(x, y));
        SetPort(p.get(), kVisualCompositorPortWidth, X2Fix(size.width));
        SetPort(p.get(), kVisualCompositorPortHeight, X2Fix(size.height));
        SetPort(p.get(), kVisualCompositorPortLayer, layer);
        SetPort(p.get(), kVisualCompositorPortTransferMode, VisualCompositorTransferMode{mode, opRed, 0, 0});
        ports_.push_back(std::move(p));
        return ports_.back().get();
    }
    void ReleasePort(Port* port) {
        for (auto it = ports_.begin(); it != ports_.end(); ++it) {
            if (it->get() != port) continue;
            EXPECT_EQ(VYVUReleaseInputVisualContext(unit_, port->context), kErrNone);
            VYVisualContextRelease(port->context);
            ports_.erase(it);
            return;
        }
    }
    template <typename T>
    void SetUnit(OSType propClass, OSType id, const T& value) {
        ASSERT_EQ(VYSetComponentProperty(unit_, propClass, id, sizeof value, &value), kErrNone);
    }
    template <typename T>
    void SetPort(Port* p, OSType id, const T& value) {
        ASSERT_EQ(
            VYVUPortSetProperty(unit_, p->context, kVisualCompositorPropertyClass, id, sizeof value, &value),
            kErrNone);
    }
    // The pull at that host time (a fresh one when 0); the caller releases the image.
    FWImageBufferRef Pull(VYStatus* status, UInt64 hostTime = 0) {
        static std::atomic<UInt64> t{1u << 30};
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(hostTime != 0 ? hostTime : (t += 1000));
        FWImageBufferRef image = nullptr;
        *status = VYVisualContextCopyImageForTime(output_, nullptr, &ts, &image);
        return image;
    }
    // The unit's own answer and image at that host time, without the output context between.
    FWImageBufferRef Generate(VYStatus* status, UInt64 hostTime) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(hostTime);
        FWImageBufferRef image = nullptr;
        *status = VYVUGenerateImage(unit_, nullptr, &ts, &image);
        return image;
    }
    bool IsNew(UInt64 hostTime) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(hostTime);
        Boolean available = false;
        EXPECT_EQ(VYVUIsNewImageAvailable(unit_, &ts, &available), kErrNone);
        return available;
    }
    ComponentInstance unit() const { return unit_; }
    VYVisualContextRef output() const { return output_; }

  private:
    VYVisualContextRef output_ = nullptr;
    ComponentInstance unit_ = nullptr;
    std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace compositor_test
