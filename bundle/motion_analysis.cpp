#include "bundle/motion_analysis.h"

#include <new>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/motion/frame_motion.h"
#include "host/core/status.h"

struct VistrelMotionAnalyser {
    int width = 0, height = 0;
    UInt32 searchRange = 16;
    h264::Frame* frames[2] = {nullptr, nullptr};  // the previous frame and the one being analysed
    bool havePrevious = false;
};

namespace {

void DropFrame(h264::Frame* f) {
    if (f == nullptr) return;
    f->motionAnalysis.CleanUp();
    h264::DestroyFramePixels(&f->pixels);
    delete f;
}

VYStatus NewFrame(int width, int height, h264::Frame** out) {
    h264::Frame* f = new (std::nothrow) h264::Frame();
    if (f == nullptr) return kErrMemFull;
    if (const int err = h264::ConstructFramePixels(width, height, &f->pixels, 1); err != 0) {
        delete f;
        return static_cast<VYStatus>(err);
    }
    if (const int err = f->motionAnalysis.Initialize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        err != 0) {
        DropFrame(f);
        return static_cast<VYStatus>(err);
    }
    *out = f;
    return kErrNone;
}

UInt32 ModeIndex(uint8_t mode) {
    switch (mode) {
        case h264::kMoEstModeL0: return kVistrelMotionL0;
        case h264::kMoEstModeL1: return kVistrelMotionL1;
        case h264::kMoEstModeBi: return kVistrelMotionBi;
        default: return kVistrelMotionNone;
    }
}

}  // namespace

VYStatus VistrelMotionAnalyserNew(int width, int height, UInt32 searchRange, VistrelMotionAnalyser** analyser) {
    if (analyser == nullptr) return kErrParam;
    *analyser = nullptr;
    if (width < 1 || height < 1 || width > 8192 || height > 8192 || searchRange < 1 || searchRange > 64)
        return kErrParam;
    auto* a = new (std::nothrow) VistrelMotionAnalyser();
    if (a == nullptr) return kErrMemFull;
    a->width = width;
    a->height = height;
    a->searchRange = searchRange;
    for (h264::Frame*& f : a->frames)
        if (VYStatus err = NewFrame(width, height, &f)) {
            VistrelMotionAnalyserDispose(a);
            return err;
        }
    *analyser = a;
    return kErrNone;
}

void VistrelMotionAnalyserDispose(VistrelMotionAnalyser* analyser) {
    if (analyser == nullptr) return;
    for (h264::Frame* f : analyser->frames)
        DropFrame(f);
    delete analyser;
}

VYStatus VistrelMotionAnalyseFrame(VistrelMotionAnalyser* a, const uint8_t* twoVuy, size_t rowBytes,
                                   VistrelMotionFrame* frame, std::vector<VistrelMotionMacroblock>* mbs) {
    if (a == nullptr || twoVuy == nullptr || frame == nullptr) return kErrParam;
    if (rowBytes < 2 * static_cast<size_t>(a->width) || rowBytes > 0x7FFFFFFF) return kErrParam;
    *frame = VistrelMotionFrame{};
    if (mbs != nullptr) mbs->clear();
    h264::Frame* cur = a->frames[1];
    h264::FramePixels_ConvertFrom_2vuy(&cur->pixels, twoVuy, static_cast<int32_t>(rowBytes), a->height, a->width);
    h264::FramePixels_PadToMacroblockBoundary(&cur->pixels, false);
    h264::FrameMotionAnalysis& fa = cur->motionAnalysis;
    frame->mbWidth = fa.mbWidth;
    frame->mbHeight = fa.mbHeight;
    if (a->havePrevious) {
        for (uint32_t m = 0; m < fa.numMbs; ++m)
            fa.motion16x16[m].Reset();
        h264::moest::MoEstAnalyzeMotionFrame(nullptr, a->searchRange, a->frames[0], nullptr, 0, cur, &fa);
        fa.ComputeFrameVectorSpreadList0();
        frame->analysed = true;
        frame->frameSad = fa.frameSad;
        frame->avgMbSad = fa.avgMbSad;
        frame->vectorSpreadL0 = fa.vectorSpreadL0;
        if (mbs != nullptr) mbs->resize(fa.numMbs);
        for (uint32_t m = 0; m < fa.numMbs; ++m) {
            const h264::MoEstMotion16x16& r = fa.motion16x16[m];
            const UInt32 mode = ModeIndex(r.mode);
            ++frame->modes[mode];
            if (mbs == nullptr) continue;
            VistrelMotionMacroblock& out = (*mbs)[m];
            out.mode = mode;
            out.mvL0[0] = r.mv[0].x;
            out.mvL0[1] = r.mv[0].y;
            out.mvL1[0] = r.mv[1].x;
            out.mvL1[1] = r.mv[1].y;
            out.sadL0 = r.costs[0].sad;
            out.costL0 = r.costs[0].cost;
            out.sadL1 = r.costs[1].sad;
            out.costL1 = r.costs[1].cost;
            out.sadBi = r.costs[2].sad;
            out.costBi = r.costs[2].cost;
        }
    }
    // This frame is the next one's reference.
    h264::Frame* previous = a->frames[0];
    a->frames[0] = cur;
    a->frames[1] = previous;
    a->havePrevious = true;
    return kErrNone;
}
