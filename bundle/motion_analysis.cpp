/*
 * Runs parts of the H.264 codec on their own: an analyser that measures uncompressed pictures, a
 * single masking calculation, and a model that decodes samples to estimate their decode time. The
 * analyser keeps two frames and swaps them after each picture, so a call compares its picture with
 * the one from the call before and the order of calls matters. The decode model likewise keeps one
 * decoder instance across pushes. Each of the two objects is made by its New function and belongs
 * to the caller until passed to the matching Dispose.
 */
#include "bundle/motion_analysis.h"

#include <cstring>
#include <new>
#include <vector>

#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/component/library_interface.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/motion/frame_motion.h"
#include "host/core/status.h"

struct VistrelMotionAnalyser {
    int width = 0, height = 0;
    UInt32 searchRange = 16;
    h264::Frame* frames[2] = {nullptr, nullptr};  // the previous frame and the one being analysed
    bool havePrevious = false;
    int qp = 26;
    h264::MacroBlockClassFrame* classes = nullptr;
};

namespace {

// Releases what the analyses and the pixel planes hold before freeing the frame itself. NewFrame
// also comes here when only some of the analyses were initialized, so each cleanup has to cope
// with an analysis that never was.
void DropFrame(h264::Frame* f) {
    if (f == nullptr) return;
    f->motionAnalysis.CleanUp();
    f->visualActivity.Cleanup();
    f->flatness.Cleanup();
    h264::DestroyFramePixels(&f->pixels);
    delete f;
}

VYStatus NewFrame(int width, int height, h264::Frame** out) {
    h264::Frame* f = new (std::nothrow) h264::Frame();
    if (f == nullptr) return kErrMemFull;
    // Only the pixels have been attempted at this point, so a plain delete is enough; later
    // failures go through DropFrame.
    if (const int err = h264::ConstructFramePixels(width, height, &f->pixels, 1); err != 0) {
        delete f;
        return static_cast<VYStatus>(err);
    }
    if (const int err = f->motionAnalysis.Initialize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        err != 0) {
        DropFrame(f);
        return static_cast<VYStatus>(err);
    }
    // The analyses are sized in whole macroblocks of the padded picture: 1920x1080 padded to
    // 1920x1088 gives 120 columns and 68 rows.
    const auto rows = static_cast<uint32_t>(f->pixels.height16 / 16), columns = static_cast<uint32_t>(f->pixels.width16 / 16);
    if (f->visualActivity.Initialize(rows, columns, 0) != 0 || f->flatness.Initialize(rows, columns) != 0) {
        DropFrame(f);
        return kErrMemFull;
    }
    *out = f;
    return kErrNone;
}

// Translates the codec's mode into an index for the four mode counts. An unlisted value counts as
// none, which keeps the index within 0 to 3.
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
    // Binding by reference lets NewFrame store straight into the analyser. It writes the pointer
    // only on success, so after a failure the frames not made are still null and DropFrame skips
    // them.
    for (h264::Frame*& f : a->frames)
        if (VYStatus err = NewFrame(width, height, &f)) {
            VistrelMotionAnalyserDispose(a);
            return err;
        }
    a->classes = h264::allocMacroBlockClassFrame(static_cast<uint32_t>(a->frames[0]->pixels.width16 / 16),
                                                 static_cast<uint32_t>(a->frames[0]->pixels.height16 / 16));
    if (a->classes == nullptr) {
        VistrelMotionAnalyserDispose(a);
        return kErrMemFull;
    }
    *analyser = a;
    return kErrNone;
}

void VistrelMotionAnalyserDispose(VistrelMotionAnalyser* analyser) {
    if (analyser == nullptr) return;
    for (h264::Frame* f : analyser->frames)
        DropFrame(f);
    h264::deallocMacroBlockClassFrame(analyser->classes);
    delete analyser;
}

VYStatus VistrelMotionAnalyserSetQp(VistrelMotionAnalyser* analyser, UInt32 qp) {
    if (analyser == nullptr || qp > 51) return kErrParam;
    analyser->qp = static_cast<int>(qp);
    return kErrNone;
}

VYStatus VistrelMaskingStrength(UInt16 spatialComplexity, const UInt16* measures, UInt32 olderCount,
                                UInt32 newerCount, UInt16* maskingStrength, UInt16* motionHint) {
    if (maskingStrength == nullptr || motionHint == nullptr) return kErrParam;
    // A single macroblock is enough, because no picture is examined: the result comes from the
    // given complexity and the motion measures.
    h264::VisualActivity va{};
    if (va.Initialize(1, 1, 1) != 0) return kErrMemFull;  // statistics only
    va.spatialComplexity = spatialComplexity;
    // The pointer is moved to the frame's own measure, so the older ones lie before it and the
    // newer ones after. With olderCount 3 and newerCount 2 the array must hold 6 values, and the
    // frame's own is measures[3].
    va.ComputeMaskingStrengthAndMotionHint(measures != nullptr ? measures + olderCount : nullptr, nullptr, newerCount,
                                           olderCount, 0);
    *maskingStrength = va.maskingStrength;
    *motionHint = va.motionHint;
    va.Cleanup();
    return kErrNone;
}

VYStatus VistrelMotionAnalyseFrame(VistrelMotionAnalyser* a, const uint8_t* twoVuy, size_t rowBytes,
                                   VistrelMotionFrame* frame, std::vector<VistrelMotionMacroblock>* mbs) {
    if (a == nullptr || twoVuy == nullptr || frame == nullptr) return kErrParam;
    // A '2vuy' row takes two bytes a pixel, so a width of 640 needs at least 1280. The upper limit
    // keeps the cast to int32_t below in range.
    if (rowBytes < 2 * static_cast<size_t>(a->width) || rowBytes > 0x7FFFFFFF) return kErrParam;
    *frame = VistrelMotionFrame{};
    if (mbs != nullptr) mbs->clear();
    // The new picture overwrites frames[1]; frames[0] still holds the previous picture and must
    // stay untouched until the swap at the end.
    h264::Frame* cur = a->frames[1];
    h264::FramePixels_ConvertFrom_2vuy(&cur->pixels, twoVuy, static_cast<int32_t>(rowBytes), a->height, a->width);
    // The analyses read whole macroblocks, so the area beyond the picture's own right and bottom
    // edges needs samples before they run.
    h264::FramePixels_PadToMacroblockBoundary(&cur->pixels, false);
    h264::FrameMotionAnalysis& fa = cur->motionAnalysis;
    frame->mbWidth = fa.mbWidth;
    frame->mbHeight = fa.mbHeight;
    // The picture analyses, on the padded planes.
    const h264::FramePixels& px = cur->pixels;
    h264::VisualActivity& va = cur->visualActivity;
    va.ComputeSadAndMaskingStrengthTexture(px.lumaOrigin, px.lumaStride);
    frame->averageTexture = va.averageTexture;
    frame->frameActivity = va.frameActivity;
    frame->spatialComplexity = va.spatialComplexity;
    h264::FlatnessAnalysis& flat = cur->flatness;
    flat.ComputeFlatness(px.lumaOrigin, px.lumaStride, px.chromaOrigin, px.chromaStride, 0);
    // The test uses the QP set at the time of the call, as does the classification below, so
    // changing it between frames changes these counts.
    for (uint32_t m = 0; m < flat.count; ++m)
        frame->flatMacroblocks += static_cast<UInt32>(flat.isFlatMB(m, 1, 1, a->qp));
    // The visual activity computed above is handed in here, so this call has to come after it.
    h264::MbClassMark16x16MBsUsing8x8Var(a->classes, px.lumaOrigin, px.lumaStride, a->qp, &va);
    // The table's values are distinct, so a macroblock is counted at most once. A class value
    // missing from the table is not counted.
    for (uint32_t m = 0; m < a->classes->columns * a->classes->rows; ++m)
        for (int k = 0; k < 7; ++k)
            if (a->classes->classes[m].mbClass == kVistrelMbClassValues[k]) ++frame->classes[k];
    if (a->havePrevious) {
        const h264::FramePixels& prev = a->frames[0]->pixels;
        // One stride serves both planes, which relies on NewFrame having built the two frames with
        // the same dimensions.
        frame->correlation = h264::ComputeCorrelCoeff(prev.lumaOrigin, px.lumaOrigin, px.width, px.height, px.lumaStride);
        frame->haveCorrelation = true;
    }
    if (a->havePrevious) {
        // The two frames are used in turn, so this one can still hold the vectors and costs of the
        // picture two calls ago. They are cleared before the new search.
        for (uint32_t m = 0; m < fa.numMbs; ++m)
            fa.motion16x16[m].Reset();
        h264::moest::MoEstAnalyzeMotionFrame(nullptr, a->searchRange, a->frames[0], nullptr, 0, cur, &fa);
        // The spread is taken from the vectors the search has just written, so it has to follow
        // the search and precede the copying of vectorSpreadL0.
        fa.ComputeFrameVectorSpreadList0();
        frame->analysed = true;
        frame->frameSad = fa.frameSad;
        frame->avgMbSad = fa.avgMbSad;
        frame->vectorSpreadL0 = fa.vectorSpreadL0;
        // A plain SAD over 16x16 samples of 8 bits is at most 256 * 255 = 65280, so such an
        // average fits the 16-bit field.
        frame->motionMeasure = fa.avgMbSad;
        if (mbs != nullptr) mbs->resize(fa.numMbs);
        for (uint32_t m = 0; m < fa.numMbs; ++m) {
            const h264::MoEstMotion16x16& r = fa.motion16x16[m];
            const UInt32 mode = ModeIndex(r.mode);
            ++frame->modes[mode];
            // The mode counts are kept even when the caller asks for no macroblock details.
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
    // Exchanging the pointers keeps the padded picture without copying it, and the older frame's
    // buffers are reused for the next one.
    a->frames[0] = cur;
    a->frames[1] = previous;
    a->havePrevious = true;
    return kErrNone;
}

// ---- The decode-complexity model of a track ---------------------------------------------------

struct VistrelH264DecodeModel {
    h264::InstanceDecoStruct* instance = nullptr;
    int32_t nalLayout = 5;  // length prefixes of 4 bytes
    int32_t pushed = 0;
    std::vector<uint8_t> copy;  // the decoder rewrites a sample in place
};

// Collects the sequence parameter sets in sets[0] and the picture parameter sets in sets[1]. Each
// kind is stored back to back with a separate list of lengths, the form in which the decoder is
// given them.
VYStatus VistrelH264DecodeModelNew(const uint8_t* avcC, size_t size, VistrelH264DecodeModel** model) {
    if (avcC == nullptr || model == nullptr) return kErrParam;
    *model = nullptr;
    // configurationVersion, profile, compatibility, level, lengthSizeMinusOne, then the sets.
    if (size < 7) return kErrCodecBadData;
    // The low two bits hold the prefix size less one: 0xFF gives 3 + 1 = 4. A size of 3 is
    // refused, as no layout below stands for it.
    const unsigned lengthSize = (avcC[4] & 3u) + 1;
    if (lengthSize == 3) return kErrCodecBadData;
    std::vector<uint8_t> sets[2];
    std::vector<uint32_t> lengths[2];
    size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size) return kErrCodecBadData;
        // The first count shares its byte with reserved bits, so 0xE1 means one set; the second
        // count uses the whole byte.
        const unsigned count = kind == 0 ? avcC[at] & 31u : avcC[at];
        ++at;
        for (unsigned i = 0; i < count; ++i) {
            // The offset never passes size, so this subtraction cannot wrap. Comparing against the
            // bytes left also avoids adding an untested length to the offset.
            if (size - at < 2) return kErrCodecBadData;
            const size_t n = static_cast<size_t>(avcC[at]) << 8 | avcC[at + 1];
            at += 2;
            if (n == 0 || n > size - at) return kErrCodecBadData;
            std::vector<uint8_t> unit(avcC + at, avcC + at + n);
            // Stripping works in place, so it is done on a copy and the caller's record stays
            // unchanged. The shortened length is the one recorded, since the lengths alone mark
            // where each set ends.
            const uint32_t kept = h264::StripPreventionEmulationBytes(unit.data(), static_cast<uint32_t>(n));
            sets[kind].insert(sets[kind].end(), unit.begin(), unit.begin() + kept);
            lengths[kind].push_back(kept);
            at += n;
        }
    }
    if (lengths[0].empty() || lengths[1].empty()) return kErrCodecBadData;
    auto* m = new (std::nothrow) VistrelH264DecodeModel();
    if (m == nullptr) return kErrMemFull;
    // Prefixes of 1, 2 and 4 bytes select layouts 3, 4 and 5.
    m->nalLayout = lengthSize == 1 ? 3 : lengthSize == 2 ? 4 : 5;
    h264::ThreadingOptions threading{};
    threading.words[0] = 1;  // the caller's thread only
    const int err = h264::JVTLibDecoNew(&m->instance, sets[0].data(), lengths[0].data(),
                                        static_cast<int32_t>(lengths[0].size()), sets[1].data(), lengths[1].data(),
                                        static_cast<int32_t>(lengths[1].size()), 0, &threading, 0, 1);
    if (err != 0) {
        delete m;
        return err == kErrMemFull ? kErrMemFull : kErrCodecBadData;
    }
    *model = m;
    return kErrNone;
}

void VistrelH264DecodeModelDispose(VistrelH264DecodeModel* model) {
    if (model == nullptr) return;
    h264::JVTLibDecoDispose(model->instance);
    delete model;
}

VYStatus VistrelH264DecodeModelPush(VistrelH264DecodeModel* model, const uint8_t* sample, size_t size,
                                    UInt32* decodeTimeUs, UInt8* sliceType) {
    if (model == nullptr || sample == nullptr || decodeTimeUs == nullptr || sliceType == nullptr) return kErrParam;
    *decodeTimeUs = 0;
    *sliceType = 0;
    if (size == 0 || size > 0x7FFFFFFF) return kErrCodecBadData;
    model->copy.assign(sample, sample + size);
    // The running count doubles as the picture's tag, starting at 1, and the pull below must ask
    // for the same tag.
    const int32_t tag = ++model->pushed;
    h264::PlaybackHint hint;
    h264::JVTLibDecoDefaultPlaybackHint(&hint);
    uint32_t fieldPic = 0;
    const int err = h264::JVTLibDecoPushCompressedPicture(tag, model->nalLayout, static_cast<int32_t>(size), &hint,
                                                          model->copy.data(), model->instance, 0, &fieldPic, 0, 0, 0);
    // The picture is taken (and given back to the decoder) whether it decoded or not.
    h264::Frame* frame = nullptr;
    h264::JVTLibDecoPullDecodedPicture2(model->instance, tag, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, &frame, 0, 0);
    if (err != 0) return err;
    // A push can succeed without yielding a frame; both outputs then stay 0 although the call
    // returns kErrNone.
    if (frame != nullptr) {
        *sliceType = frame->sliceType;
        *decodeTimeUs = model->instance->picture->complexity.CalculateFrameDecodeTimeInUsec(frame->sliceType);
    }
    return kErrNone;
}
