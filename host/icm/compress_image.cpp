// One-shot compression and the similarity question.
#include "host/icm/compress_image.h"

#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_internal.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

using namespace icm_compress;

// Compresses a single image through a compressor that is opened, prepared, run for one frame and
// closed within the call, and asks codecs how closely compressed data matches its source. The
// short form forwards to the full one with depth 0, no flush or progress records and buffer size
// 0, so the codec's own maximum becomes the limit. Both questions first settle the source
// rectangle, and nothing is kept between calls.
VYStatus CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescriptionHandle desc, Ptr data) {
    return FCompressImage(src, srcRect, 0, quality, cType, AnyCodec(), nullptr, 0, 0, nullptr, nullptr, desc,
                          data);
}

VYStatus FCompressImage(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                     CodecType cType, CompressorComponent codec, CTabHandle ctable, CodecFlags flags,
                     int32_t bufferSize, ICMFlushProcRecord* flushProc, ICMProgressProcRecord* progressProc,
                     ImageDescriptionHandle desc, Ptr data) {
    Rect rect{};
    if (VYStatus err = SourceRect(src, srcRect, &rect)) return err;
    if (desc == nullptr || !IsValidHandle(desc) || data == nullptr || bufferSize < 0) return kErrParam;
    Compressor compressor;
    if (VYStatus err = OpenCompressor(cType, codec, &compressor)) return err;
    const int16_t depth = DepthFor(src, colorDepth);
    VYStatus err = FillDescription(desc, compressor.instance, cType, src, rect, depth, quality, ctable);
    // Runs after the description is filled. If the codec answers 5000 here, 5000 becomes the limit
    // given to the engine; a caller's nonzero size skips the question.
    if (err == kErrNone && bufferSize == 0)
        err = ImageCodecGetMaxCompressionSize(compressor.instance, src, &rect, depth, quality, &bufferSize);
    if (err == kErrNone && bufferSize <= 0) err = kErrCodecBadData;
    if (err == kErrNone) {
        CodecCompressParams params{};
        params.imageDescription = desc;
        params.callerFlags = flags;
        params.spatialQuality = quality;
        params.temporalQuality = 0;
        // Scoped to this block so that the engine is destroyed before the compressor instance is
        // closed below.
        Engine engine;
        const FrameSource source{src, rect, false};
        err = engine.Prepare(compressor.instance, &params, source);
        if (err == kErrNone) {
            params.data = data;
            params.bufferSize = bufferSize;
            params.frameNumber = 0;
            params.conditionFlags = kCodecConditionFirstFrame;
            params.callerFlags = flags;
            params.progressProcRecord = ProgressFor(progressProc);
            if (flushProc != nullptr) params.flushProcRecord = *flushProc;
            // Both results are dropped: the caller reads the compressed size from the description.
            int32_t dataSize = 0;
            Fixed similarity = 0;
            err = engine.Compress(&params, source, nullptr, &dataSize, &similarity);
        }
    }
    // Every path after a successful open comes through here, so errors must be carried in err
    // rather than returned early.
    compressor.Close();
    return err;
}

VYStatus GetSimilarity(PixMapHandle src, const Rect* srcRect, ImageDescriptionHandle desc, Ptr data,
                    Fixed* similarity) {
    if (similarity == nullptr) return kErrParam;
    *similarity = 0;
    Rect rect{};
    if (VYStatus err = SourceRect(src, srcRect, &rect)) return err;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(desc, &fields)) return err;
    CompressorComponent co = nullptr;
    DecompressorComponent de = nullptr;
    if (VYStatus err = FindCodec(fields.cType, AnyCodec(), &co, &de)) return err;
    // The decompressor is asked first; a component that is absent or fails to open is passed over.
    for (Component c : {de, co}) {
        if (c == nullptr) continue;
        ComponentInstance ci = nullptr;
        if (OpenAComponent(c, &ci) != kErrNone) continue;
        VYStatus err = kErrCodecUnimplemented;
        if (CallComponentCanDo(ci, kImageCodecGetSimilaritySelect) == 1)
            err = ImageCodecGetSimilarity(ci, src, &rect, desc, data, similarity);
        CloseComponent(ci);
        // Only "not implemented" answers move on to the next component. Success or any other error
        // is final.
        if (err != kErrCodecUnimplemented && err != kErrBadComponentSelector) return err;
    }
    return kErrCodecUnimplemented;
}
