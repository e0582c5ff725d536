// Image transcoding sequences over the 'imtc' components.
#include "host/icm/image_transcode.h"

#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"

// Runs a transcoding sequence on one open transcoder component, whose instance is the only state
// the record carries between calls. Begin tries the candidates in order and keeps the first that
// passes its checks; converting, disposing and ending then go to that instance. Frames must be
// given back before the sequence ends, because disposal needs the instance that End closes and the
// record it deletes.
struct ImageTranscodeSequenceRecord {
    ComponentInstance transcoder = nullptr;
};

namespace {

// The transcoders of a source type, those that name the destination as their manufacturer first.
std::vector<Component> Candidates(CodecType source, OSType destType) {
    std::vector<Component> first, rest;
    ComponentDescription looking{kImageTranscoderComponentType, source, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr;
         c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        (d.componentManufacturer == destType ? first : rest).push_back(c);
    }
    // Each group keeps the order the search found it in: with A, B and C found and only B naming
    // destType, the result is B, A, C.
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

VYStatus ImageTranscodeSequenceBegin(ImageTranscodeSequence* its, ImageDescriptionHandle srcDesc,
                                  OSType destType, ImageDescriptionHandle* dstDesc, void* data,
                                  int32_t dataSize) {
    // Cleared before the checks, so a caller finds null in both results after any failure.
    if (its != nullptr) *its = nullptr;
    if (dstDesc != nullptr) *dstDesc = nullptr;
    if (its == nullptr || dstDesc == nullptr || destType == 0 || dataSize < 0 ||
        ImageDescriptionValidate(srcDesc) != kErrNone)
        return kErrParam;
    const CodecType source = LoadBE32(*srcDesc + kIDCodecType);
    // Holds the first telling error: once it differs from kErrNoCodec, later candidates no longer
    // change it. A candidate that fails to open leaves it alone.
    VYStatus result = kErrNoCodec;
    for (Component c : Candidates(source, destType)) {
        ComponentInstance ti = nullptr;
        if (OpenAComponent(c, &ti) != kErrNone) continue;
        ImageDescriptionHandle made = nullptr;
        const VYStatus err = ImageTranscoderBeginSequence(ti, srcDesc, &made, data, dataSize);
        // The order matters: the handle is checked before its contents are, and the codec type is
        // read last.
        const bool good = err == kErrNone && made != nullptr && IsValidHandle(made) &&
                          ImageDescriptionValidate(made) == kErrNone &&
                          LoadBE32(*made + kIDCodecType) == destType;
        if (good) {
            auto* seq = new (std::nothrow) ImageTranscodeSequenceRecord;
            if (seq == nullptr) {
                // Running out of memory ends the search. The description, the sequence and the
                // instance are all released here, as no record exists to own them.
                DisposeHandle(made);
                ImageTranscoderEndSequence(ti);
                CloseComponent(ti);
                return kErrMemFull;
            }
            seq->transcoder = ti;
            *its = seq;
            *dstDesc = made;
            return kErrNone;
        }
        // Another destination, a failure or a description that does not hold up: not this one.
        if (err == kErrNone && made != nullptr && IsValidHandle(made)) {
            if (LoadBE32(*made + kIDCodecType) == destType && result == kErrNoCodec)
                result = kErrCodecBadData;
            DisposeHandle(made);
        } else if (err != kErrNone && result == kErrNoCodec) {
            result = err;
        }
        // Only a sequence that did begin is ended; the instance is closed either way.
        if (err == kErrNone) ImageTranscoderEndSequence(ti);
        CloseComponent(ti);
    }
    return result;
}

VYStatus ImageTranscodeFrame(ImageTranscodeSequence its, void* srcData, int32_t srcDataSize, void** dstData,
                          int32_t* dstDataSize) {
    if (dstData != nullptr) *dstData = nullptr;
    if (dstDataSize != nullptr) *dstDataSize = 0;
    if (its == nullptr || srcData == nullptr || srcDataSize < 0 || dstData == nullptr ||
        dstDataSize == nullptr)
        return kErrParam;
    void* out = nullptr;
    int32_t size = 0;
    if (VYStatus err = ImageTranscoderConvert(its->transcoder, srcData, srcDataSize, &out, &size)) return err;
    // Only a pointer block has a size to compare: one of 100 bytes passes with a reported 100 and
    // is refused with 120. Other memory is held only to a size that is not negative.
    const bool block = out != nullptr && IsValidPtr(static_cast<Ptr>(out));
    if (out == nullptr || size < 0 || (block && size > GetPtrSize(static_cast<Ptr>(out)))) {
        if (out != nullptr) ImageTranscoderDisposeData(its->transcoder, out);
        return kErrCodecBadData;
    }
    *dstData = out;
    *dstDataSize = size;
    return kErrNone;
}

VYStatus ImageTranscodeDisposeFrameData(ImageTranscodeSequence its, void* dstData) {
    // Null data passes even without a sequence; data without one is kErrParam, as no transcoder is
    // there to take it back.
    if (its == nullptr || dstData == nullptr) return its == nullptr && dstData != nullptr ? kErrParam : kErrNone;
    return ImageTranscoderDisposeData(its->transcoder, dstData);
}

VYStatus ImageTranscodeSequenceEnd(ImageTranscodeSequence its) {
    if (its == nullptr) return kErrNone;
    // The status is kept while the instance is closed and the record deleted, so its is gone even
    // when this returns an error.
    const VYStatus err = ImageTranscoderEndSequence(its->transcoder);
    CloseComponent(its->transcoder);
    delete its;
    return err;
}
