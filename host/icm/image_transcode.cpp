// Image transcoding sequences over the 'imtc' components.
#include "host/icm/image_transcode.h"

#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"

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
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != noErr) continue;
        (d.componentManufacturer == destType ? first : rest).push_back(c);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

OSErr ImageTranscodeSequenceBegin(ImageTranscodeSequence* its, ImageDescriptionHandle srcDesc,
                                  OSType destType, ImageDescriptionHandle* dstDesc, void* data,
                                  int32_t dataSize) {
    if (its != nullptr) *its = nullptr;
    if (dstDesc != nullptr) *dstDesc = nullptr;
    if (its == nullptr || dstDesc == nullptr || destType == 0 || dataSize < 0 ||
        ImageDescriptionValidate(srcDesc) != noErr)
        return kErrParam;
    const CodecType source = LoadBE32(*srcDesc + kIDCodecType);
    OSErr result = kErrNoCodec;
    for (Component c : Candidates(source, destType)) {
        ComponentInstance ti = nullptr;
        if (OpenAComponent(c, &ti) != noErr) continue;
        ImageDescriptionHandle made = nullptr;
        const OSErr err = ImageTranscoderBeginSequence(ti, srcDesc, &made, data, dataSize);
        const bool good = err == noErr && made != nullptr && IsValidHandle(made) &&
                          ImageDescriptionValidate(made) == noErr &&
                          LoadBE32(*made + kIDCodecType) == destType;
        if (good) {
            auto* seq = new (std::nothrow) ImageTranscodeSequenceRecord;
            if (seq == nullptr) {
                DisposeHandle(made);
                ImageTranscoderEndSequence(ti);
                CloseComponent(ti);
                return kErrMemFull;
            }
            seq->transcoder = ti;
            *its = seq;
            *dstDesc = made;
            return noErr;
        }
        // Another destination, a failure or a description that does not hold up: not this one.
        if (err == noErr && made != nullptr && IsValidHandle(made)) {
            if (LoadBE32(*made + kIDCodecType) == destType && result == kErrNoCodec)
                result = kErrCodecBadData;
            DisposeHandle(made);
        } else if (err != noErr && result == kErrNoCodec) {
            result = err;
        }
        if (err == noErr) ImageTranscoderEndSequence(ti);
        CloseComponent(ti);
    }
    return result;
}

OSErr ImageTranscodeFrame(ImageTranscodeSequence its, void* srcData, int32_t srcDataSize, void** dstData,
                          int32_t* dstDataSize) {
    if (dstData != nullptr) *dstData = nullptr;
    if (dstDataSize != nullptr) *dstDataSize = 0;
    if (its == nullptr || srcData == nullptr || srcDataSize < 0 || dstData == nullptr ||
        dstDataSize == nullptr)
        return kErrParam;
    void* out = nullptr;
    int32_t size = 0;
    if (OSErr err = ImageTranscoderConvert(its->transcoder, srcData, srcDataSize, &out, &size)) return err;
    const bool block = out != nullptr && IsValidPtr(static_cast<Ptr>(out));
    if (out == nullptr || size < 0 || (block && size > GetPtrSize(static_cast<Ptr>(out)))) {
        if (out != nullptr) ImageTranscoderDisposeData(its->transcoder, out);
        return kErrCodecBadData;
    }
    *dstData = out;
    *dstDataSize = size;
    return noErr;
}

OSErr ImageTranscodeDisposeFrameData(ImageTranscodeSequence its, void* dstData) {
    if (its == nullptr || dstData == nullptr) return its == nullptr && dstData != nullptr ? kErrParam : noErr;
    return ImageTranscoderDisposeData(its->transcoder, dstData);
}

OSErr ImageTranscodeSequenceEnd(ImageTranscodeSequence its) {
    if (its == nullptr) return noErr;
    const OSErr err = ImageTranscoderEndSequence(its->transcoder);
    CloseComponent(its->transcoder);
    delete its;
    return err;
}
