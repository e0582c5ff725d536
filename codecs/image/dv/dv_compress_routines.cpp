// The DV compressor's routines: Open and Close, the information calls, PreCompress and BandCompress, and
// the component properties with their listeners.
#include <cstring>
#include <new>

#include "codecs/common/codec_info_resource.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/default_gamma.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_internal.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Runs a DV compressor instance from opening to closing around one globals block, which DVC_COpen
// allocates and stores on the component instance. The subtype picks the system there, and with it
// the frame size in bytes and a height of 480 or 576 lines. DVC_CPreCompress then chooses the
// source size and pixel format and records the size in comp.pixIOInfo; DVC_CBandCompress checks
// the pixel map against that record and writes the frame in one piece. The progressive and
// widescreen settings shape both the description's extensions and the encoded properties, through
// the same three helpers. Changes stored through DVCStoreSettings reach the registered listeners.
constexpr OSType kBool = FourCC("bool");
constexpr OSType kLong = FourCC("long");

// These flags are what DVC_CGetComponentPropertyInfo reports. DVC_CSetComponentProperty does not
// consult them: it refuses by class, so a row's flags and its class have to agree.
constexpr UInt32 kReadable = kComponentPropertyFlagCanGetNow;
constexpr UInt32 kWritable = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
constexpr UInt32 kNotifies = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagWillNotifyListeners;

// One property as callers see it. The size is a contract: a get needs a buffer of at least this
// many bytes, a set must pass exactly this many.
struct PropertyRow {
    OSType propClass;
    OSType id;
    OSType type;
    ByteCount size;
    UInt32 flags;
};
// Adding a row also needs a branch in DVC_CGetComponentProperty, whose last else answers with the
// field info for whatever id is left. The sizes here must match the byte counts copied there.
constexpr PropertyRow kProperties[] = {
    {kDVCPropertyClass, kDVCProgressiveProperty, kBool, 1, kWritable},
    {kDVCPropertyClass, kDVCWidescreenProperty, kBool, 1, kWritable},
    {kDVCEncodedClass, FourCC("enwi"), kLong, 4, kReadable},
    {kDVCEncodedClass, FourCC("enhe"), kLong, 4, kReadable},
    {kDVCEncodedClass, kDVCEncodedPixelAspect, FourCC("pasp"), 8, kNotifies},
    {kDVCEncodedClass, FourCC("encl"), FourCC("clap"), 32, kReadable},
    {kDVCEncodedClass, kDVCEncodedFieldInfo, FourCC("fiel"), 2, kNotifies},
};

// Both class and id must match. The result points into the constant table, so it stays valid and
// nobody frees it; null means the property is unknown, which callers turn into
// kErrPropertyNotSupported.
const PropertyRow* FindProperty(OSType propClass, OSType id) {
    for (const PropertyRow& row : kProperties)
        if (row.propClass == propClass && row.id == id) return &row;
    return nullptr;
}

bool Is625(const DVCCompressorGlobals* g) { return (g->comp.codecModes & kDV625) != 0; }
// Lines of a full frame; a field is half of it, 288 or 240.
int FrameHeight(const DVCCompressorGlobals* g) { return Is625(g) ? 576 : 480; }

UInt8 ProcessorFlags() {
    SInt32 features = 0;
    // A failed query counts as no features, so the encoder is set up without kDVVector.
    if (Gestalt(FourCC("ppcf"), &features) != kErrNone) features = 0;
    return (features & 0x10) ? kDVVector : 0;
}

// Listeners get no value (null, size 0), just the class and id, so they must read the property
// back. The source named is g->target, which DVC_CTarget may have set to an instance other than
// self. A null collection means no listener was ever added.
void Notify(DVCCompressorGlobals* g, VYComponentPropertyListenersRef listeners, OSType id) {
    if (listeners)
        VYComponentPropertyListenerCollectionNotifyListeners(listeners, g->target, kDVCEncodedClass, id, nullptr, 0);
}

// The description's extensions for the system and settings, each only after the one before it went on.
void AttachDescriptionProperties(const DVCCompressorGlobals* g, ImageDescriptionHandle desc) {
    const ImageDescriptionFieldInfo field = DVCFieldInfo(g);
    const ImageDescriptionPixelAspectRatio aspect = DVCPixelAspect(g);
    const ImageDescriptionCleanAperture aperture = DVCCleanAperture(g);
    // Only the first of the three codes depends on the system: 5 for 625 lines, 6 otherwise.
    const ImageDescriptionNCLCColor colour{FourCC("nclc"), static_cast<uint16_t>(Is625(g) ? 5 : 6), 1, 6};
    constexpr OSType kClass = kImageDescriptionPropertyClass;
    // Nothing is returned, so an extension that is refused ends the list early but does not fail
    // DVC_CPreCompress.
    if (ICMImageDescriptionSetProperty(desc, kClass, FourCC("fiel"), sizeof field, &field) != kErrNone) return;
    if (ICMImageDescriptionSetProperty(desc, kClass, FourCC("pasp"), sizeof aspect, &aspect) != kErrNone) return;
    if (ICMImageDescriptionSetProperty(desc, kClass, FourCC("clap"), sizeof aperture, &aperture) != kErrNone) return;
    (void)ICMImageDescriptionSetProperty(desc, kClass, FourCC("nclc"), sizeof colour, &colour);
}

}  // namespace

// ---- Open, Close, information ------------------------------------------------------------------

VYStatus DVC_COpen(DVCCompressorGlobals*, ComponentInstance self) {
    // The 128 spare bytes leave room to move the start up to a 128-byte boundary, a shift of at
    // most 127.
    Ptr block = NewPtrClear(static_cast<Size>(sizeof(DVCCompressorGlobals) + 128));
    if (block == nullptr) return MemErrorOr(kErrMemFull);
    // Rounds up to a multiple of 128: a block at 0x1010 gives 0x108F after the addition and 0x1080
    // after the mask.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 127) & ~uintptr_t{127};
    auto* g = new (reinterpret_cast<void*>(start)) DVCCompressorGlobals{};
    // The aligned address may lie inside the block, so the address NewPtrClear returned is kept
    // for DVC_CClose to dispose of.
    g->globalsBlockPtr = block;
    // Points into the globals themselves, so the structure must not be copied or moved bytewise to
    // another address.
    g->runAmpVidSegPtr = &g->runAmp;
    // Stored before GetComponentInfo, which can fail: the block is then already reachable from the
    // instance and DVC_CClose can release it.
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    g->subtype = d.componentSubType;
    const DVSystem& system = DVSystemForSubtype(g->subtype);
    g->frameBytes = system.frameBytes;
    g->codecInfoID = system.codecInfoID;
    DVSetEncodeSystem(&g->comp, g->subtype, ProcessorFlags());
    // Marks the tasks as not yet made; DVC_CPreCompress tests for this value and creates them
    // then.
    g->numMPtasks = kDVCTasksNotCreated;
    g->firstTime = 1;
    g->comp.lastInitializedGamma = 0;
    return kErrNone;
}

// Undoes DVC_COpen and accepts null globals, as when the allocation in Open failed. The tasks go
// first, while the globals and the listener collections still exist.
VYStatus DVC_CClose(DVCCompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DVCRemoveMPTasks(g);
    VYComponentPropertyListenerCollectionRelease(g->aspectListeners);
    VYComponentPropertyListenerCollectionRelease(g->fieldListeners);
    // Read out before the destructor runs, because the pointer lives in the object being
    // destroyed. Disposing of g instead would pass an address that need not be the start of the
    // block.
    void* block = g->globalsBlockPtr;
    g->~DVCCompressorGlobals();
    SetComponentInstanceStorage(self, nullptr);
    DisposePtr(static_cast<Ptr>(block));
    return kErrNone;
}

VYStatus DVC_CVersion(DVCCompressorGlobals*) { return static_cast<VYStatus>(kDVCCompressorVersion); }

// Changes the source named in later notifications; g->self stays as it was and still serves the
// resource lookups.
VYStatus DVC_CTarget(DVCCompressorGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus DVC_CBusy(DVCCompressorGlobals*, ImageSequence) { return kErrNone; }

VYStatus DVC_CGetCodecInfo(DVCCompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return GetCodecInfoResource(g->self, g->codecInfoID, info);
}

// The picture, rectangle, depth and quality do not matter: the answer is the system's fixed frame
// size, the same number of bytes DVC_CBandCompress demands of the data buffer.
VYStatus DVC_CGetMaxCompressionSize(DVCCompressorGlobals* g, PixMapHandle, const Rect*, int16_t, CodecQ,
                                    int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = static_cast<int32_t>(g->frameBytes);
    return kErrNone;
}

// Each output is optional. The time comes back as 0 and so does the temporal quality, while the
// spatial quality is replaced by the step it falls in.
VYStatus DVC_CGetCompressionTime(DVCCompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatial,
                                 CodecQ* temporal, uint32_t* time) {
    if (time) *time = 0;
    if (temporal) *temporal = 0;
    if (spatial) {
        // Copied first because the result overwrites it. The steps are tested from the top down,
        // so 700 fails the first test and becomes 768, 894 also becomes 768, 895 becomes 1023 and
        // 63 becomes 0.
        const CodecQ q = *spatial;
        *spatial = q > 894 ? 1023 : q >= 640 ? 768 : q >= 384 ? 512 : q >= 192 ? 256 : q >= 64 ? 127 : 0;
    }
    return kErrNone;
}

// ---- Field, aspect and aperture ------------------------------------------------------------------

ImageDescriptionFieldInfo DVCFieldInfo(const DVCCompressorGlobals* g) {
    // One field for progressive; two for interlaced, with 14 as the detail code.
    return g->progressive ? ImageDescriptionFieldInfo{1, 0} : ImageDescriptionFieldInfo{2, 14};
}

// Width to height of one pixel. The widescreen ratios are the 4:3 ones times 4/3: 59/54 becomes
// 118/81 and 10/11 becomes 40/33.
ImageDescriptionPixelAspectRatio DVCPixelAspect(const DVCCompressorGlobals* g) {
    if (Is625(g)) return g->widescreen ? ImageDescriptionPixelAspectRatio{118, 81} : ImageDescriptionPixelAspectRatio{59, 54};
    return g->widescreen ? ImageDescriptionPixelAspectRatio{40, 33} : ImageDescriptionPixelAspectRatio{10, 11};
}

// Numerator and denominator pairs for width, height and the two offsets, which are zero. Together
// with DVCPixelAspect they give the exact picture shape: 704 x 10/11 = 640 to 480 lines, and
// 41472/59 x 59/54 = 768 to 576 lines, both 4:3. The aperture does not depend on widescreen, since
// the wider pixels alone make the picture 16:9.
ImageDescriptionCleanAperture DVCCleanAperture(const DVCCompressorGlobals* g) {
    if (Is625(g)) return {41472, 59, 576, 1, 0, 1, 0, 1};
    return {704, 1, 480, 1, 0, 1, 0, 1};
}

// ---- PreCompress and BandCompress ------------------------------------------------------------------

VYStatus DVC_CPreCompress(DVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr || p->imageDescription == nullptr) return kErrParam;
    // Holds the size the caller asked for. It is read before the description is rewritten below,
    // and the test for an exact match relies on these earlier values.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int frame = FrameHeight(g), field = frame / 2;
    // Full size is the default and is set again for each sequence, so a half or quarter size from
    // an earlier call does not linger.
    g->comp.pixIOInfo = kDVSizeFS;
    int band = frame, bufferWidth = 720, bufferHeight = frame;
    // A raw pointer into the handle's block, used before AttachDescriptionProperties adds
    // extensions, as growing a handle can move its block.
    UInt8* desc = reinterpret_cast<UInt8*>(*p->imageDescription);
    // Sources one field high are taken as they are, at full or half width, and the description is
    // rewritten to the full frame that gets coded. In a 480-line system 360 x 240 sets kDVSizeQS,
    // a description of 720 x 480 and a 360 x 240 buffer. A size such as 640 x 480 does not match
    // and keeps the 720 x 480 buffer.
    if (f.height == field && (f.width == 720 || f.width == 360)) {
        g->comp.pixIOInfo = f.width == 720 ? kDVSizeHS : kDVSizeQS;
        StoreBES16(desc + kIDWidth, 720);
        StoreBES16(desc + kIDHeight, static_cast<int16_t>(frame));
        band = bufferHeight = field;
        bufferWidth = f.width;
    }
    CodecCapabilities* caps = p->capabilities;
    // Minimum and increment both equal the buffer's height, which asks for the picture in a single
    // band; DVC_CBandCompress codes a whole frame per call.
    caps->bandMin = caps->bandInc = static_cast<int16_t>(band);
    const OSType source = p->srcPixMap.pixelFormat;
    // True when the requested size needs no scaling to fill the buffer.
    const bool exact = f.width == bufferWidth && f.height == bufferHeight;
    const bool ownForm = source == FourCC("2vuy") || source == FourCC("r408") || source == FourCC("v408");
    // The source's own format is kept only if it is one of the three and no scaling is needed. A
    // 2vuy source at 720 x 480 stays 2vuy in a 480-line system; at 640 x 480 it is requested as
    // kDVEncARGBFormat, and the flag below asks for scaling.
    p->wantedSourcePixelType = ownForm && exact ? source : kDVEncARGBFormat;
    p->requestedBufferWidth = bufferWidth;
    p->requestedBufferHeight = bufferHeight;
    caps->flags = exact ? 0 : icm_compress::kCodecWantsScaledSource;
    const Fixed gamma = VYGetPixMapPtrGammaLevel(&p->srcPixMap);
    // A source of no known gamma is coded for the platform's displays (the host's default): on an
    // sRGB host it is the system's own 2.2 and left as it is.
    g->comp.fxSrcGamma = gamma == 0 || gamma == -1 ? VYGetDefaultGammaLevel() : gamma;
    AttachDescriptionProperties(g, p->imageDescription);
    // Made on the first PreCompress and not in DVC_COpen, so an instance used just for information
    // or settings does not start them here.
    if (g->numMPtasks == kDVCTasksNotCreated) DVCCreateMPTasks(g);
    g->preCompressed = 1;
    return kErrNone;
}

// Codes one frame. After the null check there is no early return: failures are kept in err and
// later steps are skipped, so a progress procedure that got the open call also gets the close
// call. A missing data buffer gives kErrParam, one that is too small kErrCodecAborted.
VYStatus DVC_CBandCompress(DVCCompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr) return kErrParam;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    const size_t frameBytes = g->frameBytes;
    const PixMap& pm = p->srcPixMap;
    // Kept signed, so a negative row stride fails the comparison with the row's width below and is
    // refused.
    const ptrdiff_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    const OSType format = pm.pixelFormat;
    VYStatus err = kErrNone;
    int bytesPerPixel = 0;
    // The formats accepted are the ones DVC_CPreCompress can ask for. The byte count feeds the row
    // check: a 720-pixel row needs 1440 bytes as 2vuy and 2880 in the other three.
    if (format == FourCC("2vuy"))
        bytesPerPixel = 2;
    else if (format == kDVEncARGBFormat || format == FourCC("r408") || format == FourCC("v408"))
        bytesPerPixel = 4;
    else
        err = kErrCodecUnsupportedSampling;
    if (err == kErrNone && frameBytes == 0) err = kErrParam;  // a subtype of no system
    // The rows the coder reads: the whole buffer PreCompress asked for (before any PreCompress, a full
    // frame), which the pixel map must hold.
    if (err == kErrNone) {
        const int frame = FrameHeight(g);
        // The mode DVC_CPreCompress recorded. In a 480-line system it means 720 x 480 for full,
        // 720 x 240 for half and 360 x 240 for quarter size.
        const UInt8 mode = g->comp.pixIOInfo;
        const int width = mode == kDVSizeQS ? 360 : 720;
        const int height = mode == kDVSizeFS ? frame : frame / 2;
        if (pm.baseAddr == nullptr || rowBytes < static_cast<ptrdiff_t>(width) * bytesPerPixel ||
            pm.bounds.right - pm.bounds.left < width || pm.bounds.bottom - pm.bounds.top < height)
            err = kErrParam;
    }
    // The frame goes whole into the data buffer, which must hold it (with or without a flush procedure).
    if (err == kErrNone && (p->data == nullptr || p->bufferSize < 0 ||
                            static_cast<size_t>(p->bufferSize) < frameBytes))
        err = p->data == nullptr ? kErrParam : kErrCodecAborted;
    if (err == kErrNone) {
        auto* output = reinterpret_cast<UInt8*>(p->data);
        // The pixel map's base address is its first pixel (the top left of its bounds).
        const auto* source = reinterpret_cast<const UInt8*>(pm.baseAddr);
        CompressFrameConcurrentlyMP(g, output, source, rowBytes, format, p->spatialQuality);
        // The flush procedure is handed the complete frame in one call, after coding; a result
        // other than kErrNone turns into kErrCodecAborted.
        const ICMFlushProcRecord flush = p->flushProcRecord;
        if (flush.flushProc &&
            flush.flushProc(p->data, static_cast<int32_t>(frameBytes), flush.flushRefCon) != kErrNone)
            err = kErrCodecAborted;
    }
    // Comes after the frame was written and flushed, so an abort here changes the returned status
    // and skips the data size below, but does not take back the bytes.
    if (err == kErrNone && progress.progressProc &&
        progress.progressProc(kCodecProgressUpdatePercent, 0, progress.progressRefCon) != kErrNone)
        err = kErrCodecProgressAbort;
    // The description gets its data size, big-endian, once the last band has succeeded. It equals
    // frameBytes because the frame size is fixed.
    if (err == kErrNone && (p->conditionFlags & kCodecConditionLastBand)) {
        StoreBE32(reinterpret_cast<UInt8*>(*p->imageDescription) + kIDDataSize, static_cast<UInt32>(frameBytes));
        p->similarity = 0;
    }
    if (progress.progressProc) progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
    return err;
}

// ---- Properties ----------------------------------------------------------------------------------

void DVCStoreSettings(DVCCompressorGlobals* g, UInt8 progressive, UInt8 widescreen) {
    const bool aspectChanged = widescreen != g->widescreen;
    const bool fieldsChanged = progressive != g->progressive;
    g->progressive = progressive;
    g->widescreen = widescreen;
    if (aspectChanged) Notify(g, g->aspectListeners, kDVCEncodedPixelAspect);
    if (fieldsChanged) Notify(g, g->fieldListeners, kDVCEncodedFieldInfo);
}

VYStatus DVC_CGetComponentPropertyInfo(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                       UInt32* flags) {
    if (g == nullptr) return kErrParam;
    const PropertyRow* row = FindProperty(propClass, propID);
    if (row == nullptr) return kErrPropertyNotSupported;
    // Each output may be null if the caller does not want it.
    if (type) *type = row->type;
    if (size) *size = row->size;
    if (flags) *flags = row->flags;
    return kErrNone;
}

VYStatus DVC_CGetComponentProperty(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                   ByteCount* sizeUsed) {
    if (g == nullptr || buffer == nullptr) return kErrParam;
    const PropertyRow* row = FindProperty(propClass, propID);
    if (row == nullptr) return kErrPropertyNotSupported;
    // A larger buffer is accepted; sizeUsed then tells how much of it was filled, and is written
    // on success only.
    if (bufferSize < row->size) return kErrInvalidChannelLayout;  // the property's size, -2184
    auto* out = static_cast<UInt8*>(buffer);
    // The branches test the id alone, since FindProperty has already matched the class. That holds
    // as long as no id appears under both classes.
    if (propID == kDVCProgressiveProperty) {
        out[0] = g->progressive;
    } else if (propID == kDVCWidescreenProperty) {
        out[0] = g->widescreen;
    } else if (propID == FourCC("enwi") || propID == FourCC("enhe")) {
        // The size of the coded frame, not of the source: it stays 720 by 480 or 576 even when
        // PreCompress took a half or quarter size picture.
        const SInt32 v = propID == FourCC("enwi") ? 720 : FrameHeight(g);
        // Copied bytewise because the caller's buffer need not be aligned for the type.
        std::memcpy(out, &v, 4);
    } else if (propID == kDVCEncodedPixelAspect) {
        const ImageDescriptionPixelAspectRatio v = DVCPixelAspect(g);
        std::memcpy(out, &v, 8);
    } else if (propID == FourCC("encl")) {
        const ImageDescriptionCleanAperture v = DVCCleanAperture(g);
        std::memcpy(out, &v, 32);
    } else {
        const ImageDescriptionFieldInfo v = DVCFieldInfo(g);
        std::memcpy(out, &v, 2);
    }
    if (sizeUsed) *sizeUsed = row->size;
    return kErrNone;
}

VYStatus DVC_CSetComponentProperty(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                   ComponentPropertyID propID, ByteCount size, const void* value) {
    if (g == nullptr || value == nullptr) return kErrParam;
    const PropertyRow* row = FindProperty(propClass, propID);
    if (row == nullptr) return kErrPropertyNotSupported;
    if (size != row->size) return kErrInvalidChannelLayout;
    // Encoded properties follow from the system and the two settings and cannot be set. The size
    // was checked first, so a wrong size is reported before the read-only error.
    if (propClass == kDVCEncodedClass) return kErrPropertyReadOnly;
    const UInt8 byte = *static_cast<const UInt8*>(value);
    // With the encoded class refused, the table leaves two rows, so the else can only be
    // widescreen.
    if (propID == kDVCProgressiveProperty)
        g->progressive = byte;
    else
        g->widescreen = byte;
    return kErrNone;
}

// Accepts the two properties whose rows carry kNotifies, each with its own collection.
VYStatus DVC_CAddComponentPropertyListener(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                           void* refcon) {
    if (propClass != kDVCEncodedClass || (propID != kDVCEncodedPixelAspect && propID != kDVCEncodedFieldInfo))
        return kErrPropertyNotSupported;
    // A reference, so the collection created below lands in the globals, where Notify finds it and
    // DVC_CClose releases it.
    VYComponentPropertyListenersRef& listeners =
        propID == kDVCEncodedPixelAspect ? g->aspectListeners : g->fieldListeners;
    // Created with the first listener and reused by later ones.
    if (listeners == nullptr)
        if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&listeners)) return err;
    return VYComponentPropertyListenerCollectionAddListener(listeners, propClass, propID, proc, refcon);
}

VYStatus DVC_CRemoveComponentPropertyListener(DVCCompressorGlobals* g, ComponentPropertyClass propClass,
                                              ComponentPropertyID propID, ComponentPropertyListenerProc proc,
                                              void* refcon) {
    if (propClass != kDVCEncodedClass || (propID != kDVCEncodedPixelAspect && propID != kDVCEncodedFieldInfo))
        return kErrPropertyNotSupported;
    VYComponentPropertyListenersRef listeners =
        propID == kDVCEncodedPixelAspect ? g->aspectListeners : g->fieldListeners;
    // No collection means no listener was added, so there is nothing to remove and that counts as
    // success.
    if (listeners == nullptr) return kErrNone;
    return VYComponentPropertyListenerCollectionRemoveListener(listeners, propClass, propID, proc, refcon);
}
