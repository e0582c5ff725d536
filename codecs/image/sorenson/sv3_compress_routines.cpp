// The Sorenson Video 3 (SVQ3) compressor's routines: the kit's objects, PreCompress's sequence and its
// 'SMI ' sequence header extension, BandCompress's source planes (lent directly for 'syuv' at multiples of
// 16, else converted) and coding, and the kit's settings bytes.
#include <algorithm>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv3_compressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kHeaderExtension = FourCC("SMI ");
// Source layout codes of the kit. They are compared with sourceAttributes.sourceFormat and also
// passed to the converter to name the layout of the input.
constexpr int32_t kSourceRGB24 = 0, kSourceRGB32 = 1, kSourceSYUV = 4, kSourceYUVS = 6, kSourceYUVU = 7;

// Used for InitSettings, where both codes count as success. SMResultToVYResult alone would turn
// kSV3ResultNoHeader into kErrParam.
bool KitOK(int32_t r) {
    return r == kSV3ResultOK || r == kSV3ResultNoHeader;  // 11: success where the kit says so
}

// Pairs each successful CompressFrameBegin with one CompressFrameEnd. The flag makes a second call
// do nothing, so PreCompress and Close can both call it without knowing the state.
void EndSequence(SMCGlobals* g) {
    if (g->compressing) g->compressor->CompressFrameEnd();
    g->compressing = false;
}

// Closes each object before releasing it and nulls its pointer, so it works on a set that is only
// partly built and may be called again.
void ReleaseObjects(SMCGlobals* g) {
    if (g->source != nullptr) {
        g->source->CloseSourceBuffer(g->conversion);
        ReleaseSourceBuffer(g->source);
        g->source = nullptr;
    }
    if (g->frameBuffer != nullptr) {
        g->frameBuffer->CloseFrameBuffer();
        ReleaseFrameBuffer(g->frameBuffer);
        g->frameBuffer = nullptr;
    }
    if (g->converter != nullptr) {
        g->converter->CloseColorConverter();
        DestroySourceConverter(g->converter);
        g->converter = nullptr;
    }
}

void Progress(const CodecCompressParams* p, int16_t message, Fixed done) {
    const ICMProgressProcRecord& r = p->progressProcRecord;
    if (r.progressProc != nullptr) r.progressProc(message, done, r.progressRefCon);
}

// Replaces the description's 'SMI ' extension that begins as `data` does, or adds one; kit status 19 for
// a host error.
int32_t AddExtension(ImageDescriptionHandle desc, Handle data) {
    long count = 0;
    if (CountImageDescriptionExtensionType(desc, kHeaderExtension, &count) != kErrNone) return kSV3ResultHostError;
    // Extensions are numbered from 1. The loop stops right after a removal, because count and the
    // later indexes no longer hold then.
    for (long i = 1; i <= count; ++i) {
        Handle ext = nullptr;
        if (GetImageDescriptionExtension(desc, &ext, kHeaderExtension, i) != kErrNone) return kSV3ResultHostError;
        // The first four bytes are the inner tag, 'SEQH' for the header built below. A second
        // PreCompress on the same description therefore replaces its header, while 'SMI '
        // extensions with other tags stay.
        const bool same = GetHandleSize(ext) >= 4 && std::memcmp(*ext, *data, 4) == 0;
        DisposeHandle(ext);
        if (same) {
            if (RemoveImageDescriptionExtension(desc, kHeaderExtension, i) != kErrNone) return kSV3ResultHostError;
            break;
        }
    }
    return AddImageDescriptionExtension(desc, data, kHeaderExtension) == kErrNone ? kSV3ResultOK
                                                                                    : kSV3ResultHostError;
}

// Asks the kit twice, first with a null buffer for the size and then for the bytes. A kit without
// a header is no error: the description simply gets no extension.
int32_t SequenceHeader(SMCGlobals* g, ImageDescriptionHandle desc) {
    int32_t size = 0;
    int32_t r = g->compressor->GetSequenceHeader(nullptr, &size);
    if (r == kSV3ResultNoHeader) return kSV3ResultOK;
    if (r != kSV3ResultOK) return r;
    // The limit of 16 MB also keeps size + 8 from overflowing.
    if (size < 0 || size > (1 << 24)) return kSV3ResultFailed;
    Handle h = NewHandleClear(size + 8);
    if (h == nullptr) return kSV3ResultFailed;
    auto* bytes = reinterpret_cast<uint8_t*>(*h);
    // Passed in as the room available and handed back as the bytes written, which may be fewer
    // than the first call announced.
    int32_t got = size;
    r = g->compressor->GetSequenceHeader(bytes + 8, &got);
    if (r == kSV3ResultOK && got > 0 && got <= size) {
        // Resizing can move the block, so the pointer is taken again before the tag and length are
        // stored. With got at 90, the handle becomes 98 bytes and the stored length is 90, without
        // the 8 bytes in front.
        SetHandleSize(h, got + 8);
        bytes = reinterpret_cast<uint8_t*>(*h);
        StoreBE32(bytes, FourCC("SEQH"));
        StoreBE32(bytes + 4, static_cast<uint32_t>(got));
        r = AddExtension(desc, h);
    }
    DisposeHandle(h);
    return r;
}

}  // namespace

// Only a lack of room gets a status of its own. Every other kit result except success becomes
// kErrParam, kSV3ResultNoHeader included, so callers that accept that code must test for it first.
VYStatus SMResultToVYResult(int32_t kitStatus) {
    if (kitStatus == kSV3ResultOK) return kErrNone;
    return kitStatus == kSV3ResultNoRoom ? kErrCodecAborted : kErrParam;
}

VYStatus SMC_Open(SMCGlobals*, ComponentInstance self) {
    SMCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->compressor = CreateCompressor();
    if (g->compressor == nullptr) return kErrCodecUnsupportedSampling;
    const int32_t r = g->compressor->InitSettings();
    return KitOK(r) ? kErrNone : SMResultToVYResult(r);
}

VYStatus SMC_Close(SMCGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->compressor != nullptr) {
        // The running sequence and the shared memory both need the compressor to end or free them,
        // so they go before it is destroyed.
        EndSequence(g);
        bool shared = false;
        if (g->compressor->HasSharedMemory(&shared) == kSV3ResultOK && shared && g->sharedMemory != nullptr)
            g->compressor->FreeSharedMemory(g->sharedMemory);
        DestroyCompressor(g->compressor);
    }
    ReleaseObjects(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SMC_Version(SMCGlobals*) {
    return static_cast<VYStatus>(kSMCVersion);
}

VYStatus SMC_GetCodecInfo(SMCGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kSMCCodecInfoID, info);
}

VYStatus SMC_GetCompressionTime(SMCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                CodecQ* temporalQuality, uint32_t* time) {
    if (spatialQuality == nullptr || temporalQuality == nullptr) return kErrParam;
    *temporalQuality = 1023;
    // The time is optional, unlike the two qualities, and is given as 0. The spatial quality is
    // left as the caller set it.
    if (time != nullptr) *time = 0;
    return kErrNone;
}

VYStatus SMC_GetMaxCompressionSize(SMCGlobals* g, PixMapHandle, const Rect* rect, int16_t, CodecQ, int32_t* size) {
    if (rect == nullptr || size == nullptr) return kErrParam;
    // The bound comes from the rectangle passed in, not from g->width and g->height, so this does
    // not depend on an earlier PreCompress.
    return SMResultToVYResult(g->compressor->GetMaxBitstreamSize(rect->right - rect->left, rect->bottom - rect->top, size));
}

// Starts a sequence. The kit has to know the frame size before it is asked for its buffer
// attributes, and the objects are then opened with those attributes. BandCompress refuses to work
// until this has set compressing and source.
VYStatus SMC_PreCompress(SMCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    // 1.
    EndSequence(g);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    // 2.-4.
    const OSType format = p->srcPixMap.pixelFormat;
    // The three YUV layouts are accepted as they come. For others the type is 0, and the caller
    // goes by the wanted pixel size of 32 set below.
    p->wantedSourcePixelType =
        format == FourCC("yuvu") || format == FourCC("yuvs") || format == FourCC("syuv") ? format : 0;
    switch (p->srcPixMap.pixelSize) {
        case 1: case 2: case 4: case 8: case 16: case 32: break;
        default: return kErrCodecNothingToBlit;
    }
    CodecCapabilities* caps = p->capabilities;
    caps->bandMin = f.height;
    caps->wantedPixelSize = 32;
    caps->bandInc = 0;
    caps->flags |= 0x00040000;
    // One extra column or row for an odd size: a width of 121 gives 1 and an evenWidth of 122. The
    // source and frame buffers use the even size, while CompressFrameBegin gets the true one.
    caps->extendWidth = static_cast<int16_t>(f.width & 1);
    caps->extendHeight = static_cast<int16_t>(f.height & 1);
    g->width = f.width;
    g->height = f.height;
    const int32_t evenWidth = f.width + (f.width & 1), evenHeight = f.height + (f.height & 1);
    // 5.
    bool wantsShared = false;
    if (VYStatus err = SMResultToVYResult(g->compressor->HasSharedMemory(&wantsShared))) return err;
    // Allocated once and kept over later sequences. SMC_Close is what frees it.
    if (wantsShared && g->sharedMemory == nullptr &&
        (g->compressor->AllocateSharedMemory(&g->sharedMemory) != kSV3ResultOK || g->sharedMemory == nullptr))
        return kErrMemFull;
    // 6.
    if (VYStatus err = SMResultToVYResult(g->compressor->CompressFrameBegin(f.width, f.height))) return err;
    // Set as soon as the kit has begun, so that EndSequence still ends the sequence if a later
    // step here fails.
    g->compressing = true;
    // 7.
    if (VYStatus err = SMResultToVYResult(
            g->compressor->QuerySourceBufferAttributes(evenWidth, evenHeight, &g->sourceAttributes)))
        return err;
    // The source buffer needs conversion unless the kit itself takes 32-bit RGB.
    g->conversion = g->sourceAttributes.sourceFormat != kSourceRGB32;
    // 8. The objects of an earlier sequence go first.
    ReleaseObjects(g);
    if ((g->source = NewSourceBuffer()) == nullptr) return kErrMemFull;
    if (VYStatus err = SMResultToVYResult(g->source->OpenSourceBuffer(&g->sourceAttributes, g->conversion))) return err;
    if (VYStatus err = SMResultToVYResult(
            g->compressor->QueryFrameBufferAttributes(evenWidth, evenHeight, &g->frameAttributes)))
        return err;
    if ((g->frameBuffer = NewFrameBuffer()) == nullptr) return kErrMemFull;
    if (VYStatus err = SMResultToVYResult(g->frameBuffer->OpenFrameBuffer(&g->frameAttributes))) return err;
    if ((g->converter = CreateSourceConverter()) == nullptr) return kErrMemFull;
    if (VYStatus err = SMResultToVYResult(g->converter->OpenColorConverter(2, 1))) return err;
    g->alphaType = g->extendedAlphaType = 0;
    g->colourKey = 0;
    if (VYStatus err = SMResultToVYResult(g->converter->SetShapeSettings(g->alphaType, g->extendedAlphaType, g->colourKey)))
        return err;
    // 9.
    return SMResultToVYResult(SequenceHeader(g, p->imageDescription));
}

VYStatus SMC_BandCompress(SMCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || !g->compressing || g->source == nullptr) return kErrParam;
    // 1.-2. The caller's buffer is what the frame may take.
    Progress(p, 0, 0);
    auto* out = reinterpret_cast<uint8_t*>(p->data);
    // bufferSize is the room for the frame on entry and its coded length on a successful return,
    // so the caller must set it again for each frame.
    if (out == nullptr || p->bufferSize <= 0) return kErrCodecAborted;
    // 3.
    SV3CompressParams params{};
    if (const DataRateParams* rate = p->dataRateParams) {
        params.dataRate = rate->dataRate;
        params.keyFrameRate = rate->keyFrameRate;
        // The duration is in milliseconds: 40 gives 1000 / 40 = 25 frames a second. A zero
        // duration would divide by zero, so 10 is used instead.
        params.framesPerSecond = rate->frameDuration != 0 ? 1000.0f / static_cast<float>(rate->frameDuration) : 10.0f;
        // Scales the host's quality, where 1024 is full, to 0 to 100: 512 gives (51200 + 512) >>
        // 10 = 50, and 1023 gives 100. Higher values are capped at 100.
        params.quality = static_cast<int32_t>(std::min<uint32_t>((p->spatialQuality * 100 + 512) >> 10, 100));
        params.keyFrame = p->temporalQuality == 0 || (p->callerFlags & kCodecFlagForceKeyFrame) ? 1 : 0;
    } else {
        params.dataRate = 0;
        params.framesPerSecond = 10.0f;
        params.keyFrameRate = 1000;
        params.quality = 1023;
        // Without rate parameters each frame is coded as a key frame.
        params.keyFrame = 1;
    }
    params.packetSize = p->preferredPacketSizeInBytes;
    params.liveSource = (p->callerFlags & kCodecFlagLiveGrab) ? 1 : 0;
    // 4. The source, checked against the frame it must hold.
    const PixMap& pm = p->srcPixMap;
    const OSType format = pm.pixelFormat;
    const bool planar = format == FourCC("syuv");
    const bool packed = format == FourCC("yuvs") || format == FourCC("yuvu");
    // Bytes for one pixel in the first plane. RGB depths under 8 give 0 and are refused just
    // below; 8 and 16 pass that check but find no converter further down.
    const int32_t bytes = planar ? 1 : packed ? 2 : pm.pixelSize / 8;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // The picture must cover the frame size fixed by PreCompress, since the converters read
    // g->width by g->height pixels. A row must also reach its last pixel: left 8, width 320 and 4
    // bytes need rowBytes of at least 1312.
    if (pm.baseAddr == nullptr || bytes <= 0 || pm.bounds.top < 0 || pm.bounds.left < 0 ||
        pm.bounds.bottom - pm.bounds.top < g->height || pm.bounds.right - pm.bounds.left < g->width ||
        int64_t{rowBytes} < int64_t{pm.bounds.left + g->width} * bytes)
        return kErrParam;
    // bounds.top and bounds.left count as an offset from baseAddr: top 2 and left 4 with rowBytes
    // 1312 and 4 bytes a pixel start 2640 bytes in.
    auto* src = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(pm.bounds.top) * rowBytes +
                static_cast<ptrdiff_t>(pm.bounds.left) * bytes;
    uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
    // The kit's own planes. The converters write into them, and the direct path needs these
    // pointers to put them back afterwards.
    if (VYStatus err = SMResultToVYResult(g->source->GetSrcFrame(&y, &u, &v))) return err;
    // 5. The direct path: the caller's planes stand in for the kit's for this frame.
    const bool direct = planar && g->sourceAttributes.sourceFormat == kSourceSYUV && g->width % 16 == 0 &&
                        g->height % 16 == 0;
    int32_t r = kSV3ResultOK;
    if (direct) {
        // The three planes are taken to lie one after another, with chroma rows half as long and
        // half as many. For 320x240 with rowBytes 320, cu starts 76800 bytes after src and cv at
        // 96000.
        uint8_t* cu = src + static_cast<ptrdiff_t>(rowBytes) * g->height;
        uint8_t* cv = cu + static_cast<ptrdiff_t>(rowBytes / 2) * (g->height / 2);
        r = g->source->SetSrcFrame(src, cu, cv);
    } else if (planar) {
        r = g->converter->ConvertY420ToY420(src, g->width, g->height, rowBytes, g->sourceAttributes.value1, y, u, v);
    } else if (packed) {
        r = g->converter->ConvertYUYVToY420(src, g->width, g->height, rowBytes,
                                            format == FourCC("yuvs") ? kSourceYUVS : kSourceYUVU, y, u, v);
    } else if (pm.pixelSize == 24 || pm.pixelSize == 32) {
        r = g->converter->ConvertRGBtoYUV(src, g->width, g->height, rowBytes,
                                          pm.pixelSize == 24 ? kSourceRGB24 : kSourceRGB32, y, u, v);
    } else {
        return kErrCodecNothingToBlit;
    }
    if (r != kSV3ResultOK) {
        if (direct) g->source->SetSrcFrame(y, u, v);
        return SMResultToVYResult(r);
    }
    // 7.
    int32_t size = p->bufferSize;
    // size goes in as the room at out and comes back as the bytes written. The kit also fills
    // params.similarity, which is read below.
    r = g->compressor->CompressFrame(g->source, &params, g->frameBuffer, out, &size);
    // Done before the result is looked at, so a failed frame restores the planes too. Otherwise
    // the source buffer would go on pointing at the caller's pixels, which need not outlive this
    // call.
    if (direct) g->source->SetSrcFrame(y, u, v);  // the kit's planes back
    if (r != kSV3ResultOK) return SMResultToVYResult(r);
    if (size < 0 || size > p->bufferSize) return kErrCodecAborted;
    p->bufferSize = size;
    // The length is written straight into the description, whose fields are big-endian, so the
    // description matches the frame just coded.
    StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize, static_cast<uint32_t>(size));
    // Fixed keeps its whole part in the upper 16 bits, so a similarity of 1 becomes 0x10000.
    p->similarity = static_cast<Fixed>(params.similarity) << 16;
    Progress(p, 2, 0x10000);
    return kErrNone;
}

VYStatus SMC_Busy(SMCGlobals*, ImageSequence) {
    return kErrNone;
}

VYStatus SMC_GetSettings(SMCGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    int32_t size = 0;
    if (VYStatus err = SMResultToVYResult(g->compressor->GetSettingsSize(&size))) return err;
    if (size < 0) return kErrParam;
    // The handle only grows: one that is already larger keeps its size, so its length may exceed
    // that of the settings.
    if (GetHandleSize(settings) < size) {
        SetHandleSize(settings, size);
        if (VYStatus err = MemError()) return err;
    }
    // The kit works through a plain pointer into the block, so the handle is locked to keep the
    // block from moving during the call.
    HLock(settings);
    const int32_t r = g->compressor->GetSettings(reinterpret_cast<uint8_t*>(*settings), size);
    HUnlock(settings);
    return SMResultToVYResult(r);
}

VYStatus SMC_SetSettings(SMCGlobals* g, Handle settings) {
    // No handle or an empty one means the defaults, which the kit sets up as it did in SMC_Open.
    if (settings == nullptr || GetHandleSize(settings) == 0) {
        const int32_t r = g->compressor->InitSettings();
        return KitOK(r) ? kErrNone : SMResultToVYResult(r);
    }
    HLock(settings);
    const int32_t r = g->compressor->SetSettings(reinterpret_cast<const uint8_t*>(*settings),
                                                 static_cast<int32_t>(GetHandleSize(settings)));
    HUnlock(settings);
    return SMResultToVYResult(r);
}

VYStatus SMC_RequestSettings(SMCGlobals* g, Handle settings, Rect*, ModalFilterProcPtr) {
    if (settings == nullptr) return kErrParam;
    int32_t size = 0;
    if (VYStatus err = SMResultToVYResult(g->compressor->GetSettingsSize(&size))) return err;
    if (size < 0) return kErrParam;
    const Size had = GetHandleSize(settings);
    // Both facts are taken before the resize, which would hide them. If the kit needs 64 bytes, an
    // empty handle gives true and true, one of 32 bytes false and true, and one of 64 false and
    // false.
    const bool wasEmpty = had == 0, resized = had != size;
    if (resized) {
        // Unlike SMC_GetSettings, this sets the exact size and so also shrinks a larger handle.
        SetHandleSize(settings, size);
        if (VYStatus err = MemError()) return err;
    }
    HLock(settings);
    const int32_t r = g->compressor->RequestSettings(reinterpret_cast<uint8_t*>(*settings), size, wasEmpty, resized,
                                                     g->self);
    HUnlock(settings);
    return SMResultToVYResult(r);
}
