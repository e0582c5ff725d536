// The Sorenson Video 3 (SVQ3) decompressor's routines: the sequence header from the 'SMI ' extension,
// Preflight's decoder, frame buffer and converter, BeginBand's frame copy and types, DrawBand's decode once
// per frame number and its conversion to the destination.
#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv3_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kHeaderExtension = FourCC("SMI ");
constexpr OSType kHeaderTag = FourCC("SEQH");
// The most asked of the data procedure in one call: a frame of 70000 bytes arrives as 32768, 32768
// and 4464.
constexpr int32_t kLoadPiece = 32768;
constexpr int32_t kCatchUpFrame = 0x4000;  // condition flag: decode, do not draw
constexpr VYStatus kExtensionReadFailed = 19;
constexpr int32_t kWantedFormatsBytes = 12;

int32_t Up(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

// The sequence header an extension holds: 'SEQH', its count, the bytes; false for any other.
bool HeaderOf(Handle ext, const uint8_t** bytes, int32_t* count) {
    // On success bytes points into the handle's own block, so it holds only while that block is
    // neither moved nor disposed; on false neither output is written.
    const Size size = GetHandleSize(ext);
    if (ext == nullptr || *ext == nullptr || size < 8) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*ext);
    if (LoadBE32(p) != kHeaderTag) return false;
    const uint32_t n = LoadBE32(p + 4);
    // Compared unsigned: an extension of 100 bytes allows a count up to 92, and a count with its
    // top bit set is refused as too large instead of turning negative in the cast below.
    if (n > static_cast<uint32_t>(size - 8)) return false;  // a count past the extension's end
    *bytes = p + 8;
    *count = static_cast<int32_t>(n);
    return true;
}

// The first 'SMI ' extension that holds a sequence header (the caller disposes it), or none; kErrNone, or the
// host's error while reading them.
VYStatus FindHeader(ImageDescriptionHandle desc, Handle* found) {
    *found = nullptr;
    long count = 0;
    if (VYStatus err = CountImageDescriptionExtensionType(desc, kHeaderExtension, &count)) return err;
    // Extensions are numbered from 1. One of the right type without the 'SEQH' tag is disposed and
    // the search goes on, so a description with none leaves found null and still returns kErrNone.
    for (long i = 1; i <= count; ++i) {
        Handle ext = nullptr;
        if (VYStatus err = GetImageDescriptionExtension(desc, &ext, kHeaderExtension, i)) return err;
        const uint8_t* bytes = nullptr;
        int32_t n = 0;
        if (HeaderOf(ext, &bytes, &n)) {
            *found = ext;
            return kErrNone;
        }
        DisposeHandle(ext);
    }
    return kErrNone;
}

// Closes the stream but keeps the decoder and frame buffer objects, which Preflight opens again at
// the new size. The decoder ends first because its frame sequence was started on this frame
// buffer.
void CloseStream(SV3DecoGlobals* g) {
    if (g->decoderOpen && g->decoder != nullptr) g->decoder->DecompressFrameEnd();
    if (g->frameBuffer != nullptr) g->frameBuffer->CloseFrameBuffer();
    g->decoderOpen = 0;
}

bool IsPackedYUV(OSType f) {
    return f == FourCC("yuvs") || f == FourCC("yuvu");
}

}  // namespace

VYStatus SVQ3KitStatus(int32_t kitResult) {
    if (kitResult == kSV3ResultOK) return kErrNone;
    return kitResult == kSV3ResultBadData ? kErrCodecBadData : kErrParam;
}

VYStatus SV3Deco_Open(SV3DecoGlobals*, ComponentInstance self) {
    SV3DecoGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // No frame decoded yet: a first frame numbered 0 then differs from this, and DrawBand decodes
    // it.
    g->lastFrame = INT32_MIN;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->decoder = CreateDecompressor();
    if (g->decoder == nullptr) return kErrCodecUnsupportedSampling;
    return kErrNone;
}

VYStatus SV3Deco_Close(SV3DecoGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    g->base = nullptr;
    g->drawRoutine = nullptr;
    // Decoding ends while the frame buffer it was started on still exists; the buffer is closed
    // and released further down.
    if (g->decoderOpen && g->decoder != nullptr) g->decoder->DecompressFrameEnd();
    g->decoderOpen = 0;
    DisposeHandle(g->wantedFormats);
    if (g->decoder != nullptr) {
        bool shared = false;
        // Shared memory is released through the decoder, so this has to come before the decoder is
        // destroyed.
        if (g->decoder->HasSharedMemory(&shared) == kSV3ResultOK && shared) g->decoder->FreeSharedMemory(g->sharedMemory);
        DestroyDecompressor(g->decoder);
    }
    if (g->frameBuffer != nullptr) {
        g->frameBuffer->CloseFrameBuffer();
        ReleaseFrameBuffer(g->frameBuffer);
    }
    if (g->converter != nullptr) {
        g->converter->CloseColorConverter();
        DestroyColorConverter(g->converter);
    }
    DisposeHandle(g->sequenceHeader);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SV3Deco_Version(SV3DecoGlobals*) {
    return static_cast<VYStatus>(kSV3DecoVersion);
}

VYStatus SV3Deco_GetCodecInfo(SV3DecoGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kSV3DecoCodecInfoID, info);
}

VYStatus SV3Deco_Busy(SV3DecoGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus SV3Deco_GetCompressedImageSize(SV3DecoGlobals* g, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                        ICMDataProcRecord*, int32_t* dataSize) {
    // Neither the description nor the data procedure is used: the length is found from the bytes
    // in the buffer and the size Preflight recorded.
    if (dataSize == nullptr) return kErrParam;
    *dataSize = 0;
    int32_t size = 0;
    const int32_t r = g->decoder->GetBitstreamLength(reinterpret_cast<const uint8_t*>(data), bufferSize,
                                                     g->imageWidth, g->imageHeight, &size);
    *dataSize = size;
    // A length of 0 counts as a failure even when the kit reports success, and ends as kErrParam.
    if (r == kSV3ResultOK && size != 0) return kErrNone;
    return r == kSV3ResultBadData ? kErrCodecBadData : kErrParam;
}

VYStatus SV3Deco_IsImageDescriptionEquivalent(SV3DecoGlobals* g, ImageDescriptionHandle desc, Boolean* equivalent) {
    if (equivalent == nullptr) return kErrParam;
    *equivalent = true;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(desc, &f) != kErrNone) return kExtensionReadFailed;
    if (f.width != g->imageWidth || f.height != g->imageHeight) {
        *equivalent = false;
        return kErrNone;
    }
    Handle found = nullptr;
    if (FindHeader(desc, &found) != kErrNone) return kExtensionReadFailed;
    if (found != nullptr) {
        // The whole extension is compared, tag and count included, and the lengths first, so that
        // memcmp stays inside both blocks.
        const Size n = GetHandleSize(found);
        *equivalent = g->sequenceHeader != nullptr && GetHandleSize(g->sequenceHeader) == n &&
                      std::memcmp(*g->sequenceHeader, *found, static_cast<size_t>(n)) == 0;
        DisposeHandle(found);
    } else if (g->sequenceHeader != nullptr) {
        *equivalent = false;
    }
    return kErrNone;
}

VYStatus SV3Deco_Initialize(SV3DecoGlobals*, BaseCodecCapabilities* capabilities) {
    if (capabilities == nullptr) return kErrParam;
    // The base reserves this much storage with each frame. BeginBand fills the record there,
    // DrawBand reads it and EndBand frees its copy, so a queued frame carries its own number, size
    // and display flag.
    capabilities->frameStorageSize = static_cast<int32_t>(sizeof(SV3DecoBandRecord));
    capabilities->canQueue = 1;
    return kErrNone;
}

VYStatus SV3Deco_Preflight(SV3DecoGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    // 1.-2. A description of another header (or size) brings its header to the decoder.
    Boolean equivalent = true;
    HLock(p->imageDescription);
    const VYStatus checked = SV3Deco_IsImageDescriptionEquivalent(g, p->imageDescription, &equivalent);
    HUnlock(p->imageDescription);
    if (checked != kErrNone) return checked;
    if (!equivalent) {
        DisposeHandle(g->sequenceHeader);
        g->sequenceHeader = nullptr;
        Handle found = nullptr;
        if (VYStatus err = FindHeader(p->imageDescription, &found)) return err;
        if (found != nullptr) {
            g->sequenceHeader = found;
            const uint8_t* bytes = nullptr;
            int32_t n = 0;
            // The result needs no test: FindHeader returns only an extension that passed this same
            // check.
            HeaderOf(found, &bytes, &n);
            if (VYStatus err = SVQ3KitStatus(g->decoder->SequenceHeader(bytes, n))) return err;
        }
    }
    // 3.-4.
    if (g->decoderOpen && (f.width != g->imageWidth || f.height != g->imageHeight)) CloseStream(g);
    // Stored only now because the equivalence check and the size test above compare with the
    // previous image's size.
    g->imageWidth = f.width;
    g->imageHeight = f.height;
    // The padding up to a width multiple of 8 and an even height: 322 by 241 gives 6 and 1, 320 by
    // 240 gives 0 and 0.
    g->extensionWidth = Up(f.width, 8) - f.width;
    g->extensionHeight = Up(f.height, 2) - f.height;
    CodecCapabilities* caps = p->capabilities;
    caps->extendWidth = static_cast<int16_t>(g->extensionWidth);
    caps->extendHeight = static_cast<int16_t>(g->extensionHeight);
    // 5.
    if (!g->decoderOpen) {
        // The order matters: the queried attributes open the frame buffer, DecompressFrameBegin
        // supplies the stream format that opens the converter, and the sequence starts on the
        // opened buffer. decoderOpen is set last, so after a failure the next Preflight runs all
        // the steps again.
        if (VYStatus err = SVQ3KitStatus(g->decoder->QueryFrameBufferAttributes(f.width, f.height, &g->attributes)))
            return err;
        if (g->frameBuffer == nullptr && (g->frameBuffer = NewFrameBuffer()) == nullptr) return kErrMemFull;
        if (VYStatus err = SVQ3KitStatus(g->frameBuffer->OpenFrameBuffer(&g->attributes))) return err;
        if (VYStatus err = SVQ3KitStatus(
                g->decoder->DecompressFrameBegin(f.width, f.height, &g->streamFormat[0], &g->streamFormat[1])))
            return err;
        if (g->converter == nullptr && (g->converter = CreateColorConverter()) == nullptr) return kErrMemFull;
        if (VYStatus err = SVQ3KitStatus(g->converter->OpenColorConverter(g->streamFormat[0], g->streamFormat[1])))
            return err;
        if (VYStatus err = SVQ3KitStatus(g->decoder->StartFrameSequence(g->frameBuffer))) return err;
        g->decoderOpen = 1;
        // A new stream may reuse the last frame number of the one before; without this reset
        // DrawBand would take its frame for one already decoded.
        g->lastFrame = INT32_MIN;
        g->decodedAny = false;
    }
    // 6.-7.
    caps->flags2 |= 0x8;
    caps->bandInc = 1;
    // DrawBand converts the full image height in one call, so the smallest band is the whole
    // image.
    caps->bandMin = f.height;
    if (g->wantedFormats == nullptr && (g->wantedFormats = NewHandleClear(kWantedFormatsBytes)) == nullptr)
        return MemError();
    auto* list = reinterpret_cast<OSType*>(*g->wantedFormats);
    std::memset(list, 0, kWantedFormatsBytes);
    // Both branches ask only for what DrawBand can write: a pixel size of 0 sends the base to the
    // format list, 32 asks for 32-bit pixels and leaves the list empty.
    if (g->attributes.words[12] != 0 && g->streamFormat[0] == 2 && g->streamFormat[1] == 1 &&
        g->sequenceHeader != nullptr) {
        caps->wantedPixelSize = 0;
        list[0] = FourCC("yuvs");
        list[1] = FourCC("yuvu");
    } else {
        caps->wantedPixelSize = 32;
    }
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedFormats);
    return kErrNone;
}

VYStatus SV3Deco_BeginBand(SV3DecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    if (p == nullptr || band == nullptr || band->frameStorage == nullptr || band->codecData == nullptr)
        return kErrParam;
    // Cleared before anything below can fail, since the storage may hold another frame's record
    // and EndBand disposes whatever frameCopy points at.
    auto* rec = static_cast<SV3DecoBandRecord*>(band->frameStorage);
    *rec = SV3DecoBandRecord{};
    // A pixel map without a format code is known by its depth, so a 32-bit one gives 32, the value
    // DrawBand tests for.
    g->dstFormat = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat : OSType(p->dstPixMap.pixelSize);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // Writers that leave the description's data size 0 leave the frame's size to the buffer.
    rec->frameSize = f.dataSize > 0 ? f.dataSize : p->bufferSize;
    rec->accuracy = static_cast<int32_t>(p->accuracy);
    rec->display = 1;
    rec->frameNumber = p->frameNumber;
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(band->codecData);
    int32_t count = p->bufferSize;
    const ICMDataProcRecord& load = band->dataProcRecord;
    if (p->bufferSize < rec->frameSize && load.dataProc != nullptr) {
        if (rec->frameSize > INT32_MAX - 4) return kErrParam;
        // Four zero bytes follow the copy; GetFrameType is told of them through count, while
        // dataCount, which DrawBand passes on, leaves them out.
        rec->frameCopy = NewPtrClear(rec->frameSize + 4);
        if (rec->frameCopy == nullptr) return MemErrorOr(kErrMemFull);
        Ptr at = band->codecData;
        for (int32_t copied = 0; copied < rec->frameSize;) {
            const int32_t piece = std::min(rec->frameSize - copied, kLoadPiece);
            // The procedure takes the address of the pointer and may move it, so the bytes are
            // copied from at as it stands after the call, and at then advances to where the next
            // piece is expected.
            if (load.dataProc(&at, piece, load.dataRefCon) != kErrNone || at == nullptr) {
                // A frame only partly there is not decoded.
                DisposePtr(rec->frameCopy);
                rec->frameCopy = nullptr;
                return kErrCodecAborted;
            }
            std::memcpy(rec->frameCopy + copied, at, static_cast<size_t>(piece));
            at += piece;
            copied += piece;
        }
        frame = reinterpret_cast<const uint8_t*>(rec->frameCopy);
        count = rec->frameSize + 4;
        rec->dataCount = rec->frameSize;
    } else {
        // The bytes really present: 5000 wanted with 3000 in the buffer gives 3000, and a negative
        // size gives 0.
        rec->dataCount = std::max(0, std::min(rec->frameSize, p->bufferSize));
    }
    // DrawBand still decodes such a frame, because later frames may build on it, but stops before
    // the conversion.
    if (p->conditionFlags & kCatchUpFrame) rec->display = 0;
    int32_t type = 0;
    // Needs the frame's bytes, so it comes after the loading. On failure the copy is freed here
    // and its pointer cleared, which keeps a later EndBand from disposing it twice.
    if (VYStatus err = SVQ3KitStatus(g->decoder->GetFrameType(frame, count, &type))) {
        if (rec->frameCopy != nullptr) DisposePtr(rec->frameCopy);
        rec->frameCopy = nullptr;
        return err;
    }
    // A kit type other than 0 and 1 counts as droppable. The key type matters again in DrawBand,
    // which decodes a key frame even when its number was the last one decoded.
    band->frameType = type == 0   ? kCodecFrameTypeKey
                      : type == 1 ? kCodecFrameTypeDifference
                                  : kCodecFrameTypeDroppableDifference;
    return kErrNone;
}

VYStatus SV3Deco_DrawBand(SV3DecoGlobals* g, BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrParam;
    if (!g->decoderOpen) return kErrParam;
    auto* rec = static_cast<SV3DecoBandRecord*>(band->frameStorage);
    const auto* data = reinterpret_cast<const uint8_t*>(rec->frameCopy != nullptr ? rec->frameCopy : band->codecData);
    if (data == nullptr) return kErrParam;
    bool decoded = false;
    // A difference frame 7 drawn a second time goes straight to conversion; decoding it twice
    // would apply its changes to its own result. A key frame depends on no earlier one and is
    // decoded each time.
    if (rec->frameNumber != g->lastFrame || band->frameType == kCodecFrameTypeKey) {
        g->decodeParams = SV3DecodeParams{};
        g->decodeParams.highQuality = rec->accuracy > 0x200 ? 1 : 0;
        g->decodeParams.display = rec->display;
        g->decodeParams.frameNumber = rec->frameNumber;
        if (VYStatus err = SVQ3KitStatus(g->decoder->DecompressFrame(data, rec->dataCount, g->frameBuffer,
                                                                     &g->decodeParams)))
            return err;
        // Recorded only after success, so a frame that failed is decoded again at the next draw.
        g->lastFrame = rec->frameNumber;
        g->decodedAny = true;
        decoded = true;
    }
    // Tested before baseAddr, since a frame that is only decoded needs no destination.
    if (rec->display == 0) return kErrNone;
    if (band->baseAddr == nullptr) return kErrParam;
    const uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
    int32_t lumaRB = 0, chromaRB = 0;
    if (VYStatus err = SVQ3KitStatus(g->decoder->GetDisplayFrame(&y, &u, &v, &lumaRB, &chromaRB))) return err;
    // The image's own size: the destination the base hands over is the image's, with no room for the
    // extension.
    const int32_t w = g->imageWidth, h = g->imageHeight;
    auto* dst = reinterpret_cast<uint8_t*>(band->baseAddr);
    if (IsPackedYUV(g->dstFormat)) {
        if (g->decoder->GetPixelSize() != 1) return kErrCodecUnsupportedSampling;
        return SVQ3KitStatus(g->converter->ConvertByteY420ToYUY2(w, h, lumaRB, chromaRB, lumaRB, y, u, v, nullptr,
                                                                  g->dstFormat, band->rowBytes, dst));
    }
    if (g->dstFormat != 32) return kErrCodecUnsupportedSampling;
    g->converter->SetYUVToRGBCoeff(g->decodeParams.colourMatrix, g->decodeParams.colourRange);
    if (decoded && g->decodeParams.alphaPresent) {
        const uint8_t* alpha = nullptr;
        int32_t alphaRB = 0;
        // If the decoder has no shape plane to give, control falls through to the conversion
        // without alpha.
        if (g->decoder->GetDspFrameShape(&alpha, &alphaRB) == kSV3ResultOK && alpha != nullptr)
            return SVQ3KitStatus(g->converter->ConvertYUVToRGBA(y, u, v, nullptr, alpha, lumaRB, chromaRB, alphaRB, w,
                                                                 h, band->rowBytes,
                                                                 g->decodeParams.alphaDescription, dst));
    }
    return SVQ3KitStatus(g->converter->ConvertY420ToRGB32(y, u, v, lumaRB, chromaRB, w, h, band->rowBytes, dst));
}

// The result passed in is ignored, so the copy is freed after a failed draw as well; clearing the
// pointer makes a second call do nothing.
VYStatus SV3Deco_EndBand(SV3DecoGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrNone;
    auto* rec = static_cast<SV3DecoBandRecord*>(band->frameStorage);
    if (rec->frameCopy != nullptr) DisposePtr(rec->frameCopy);
    rec->frameCopy = nullptr;
    return kErrNone;
}

// Nothing to do, but with rows in the selector table this call and QueueStopping end here with
// success instead of going to the base.
VYStatus SV3Deco_QueueStarting(SV3DecoGlobals*) {
    return kErrNone;
}

VYStatus SV3Deco_QueueStopping(SV3DecoGlobals*) {
    return kErrNone;
}
